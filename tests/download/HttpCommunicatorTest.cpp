#include <atomic>
#include <thread>

#include "download/engine/HttpCommunicator.h"
#include "download/engine/RuskGlobalSessionsContainer.h"
#include "download/engine/RuskPreference.h"
#include "standins/files/FileServer.h"
#include "standins/http/HttpServer.h"
#include "tests/download/DownloadTest.h"

namespace {

class HttpCommunicatorTest : public RootTest {
protected:
  HttpCommunicatorTest() { http.init(nullptr, &preferences); }

  RuskPreference preferences;
  HttpCommunicator http{nullptr, &preferences};
};

TEST_F(HttpCommunicatorTest, UrlsKeepAPortThatIsNotTheSchemesOwnAndNormaliseEscapes) {
  preferences.serverHost = "h";
  preferences.serverPath = "a%20b/c d";
  struct Case {
    std::uint32_t https;
    unsigned port;
    std::string url;
  };
  for (const Case& c : {Case{0, 80, "http://h/a%20b/c%20d"}, Case{1, 443, "https://h/a%20b/c%20d"},
                        Case{1, 80, "https://h:80/a%20b/c%20d"}, Case{0, 443, "http://h:443/a%20b/c%20d"}}) {
    preferences.isHttps = c.https;
    preferences.port = c.port;
    EXPECT_EQ(http.getUrl(), c.url);
  }
  EXPECT_EQ(http.getUrlNativeString("", "x%2Fy", false), "http://h/x/y");
  // A "%" of the name itself, escaped or not, reaches the server as that character.
  EXPECT_EQ(http.getUrlNativeString("", "report%2520final.pdf", false), "http://h/report%2520final.pdf");
  EXPECT_EQ(http.getUrlNativeString("", "100%.txt", false), "http://h/100%25.txt");
  preferences.urlAlreadyEncoded = true;
  EXPECT_EQ(http.getUrlNativeString("other", "x%2Fy", true), "http://other:443/x%2Fy");
}

TEST_F(HttpCommunicatorTest, StatusesBecomeErrorClassesByStreamMode) {
  struct Case {
    std::uint32_t status;
    bool single;
    bool noRetry;
    InternalErrorTypes type;
  };
  for (const Case& c : {Case{206, false, false, ERROR_NONE}, Case{304, false, false, ERROR_NONE},
                        Case{401, false, false, ERROR_HTTP_AUTH_FAILED}, Case{404, true, false, ERROR_HTTP_NOT_FOUND},
                        Case{407, false, false, ERROR_HTTP_PROXY_AUTH_REQUIRED},
                        Case{408, false, false, http_timeout_error}, Case{408, true, false, http_backoff_error},
                        Case{408, true, true, ERROR_HTTP_FATAL}, Case{429, false, false, ERROR_HTTP_FATAL},
                        Case{429, true, false, http_backoff_error}, Case{503, false, false, ERROR_HTTP_INTERMITTENT},
                        Case{504, true, false, http_backoff_error}, Case{503, false, true, ERROR_HTTP_FATAL},
                        Case{302, false, false, ERROR_HTTP_FATAL}, Case{500, false, false, ERROR_HTTP_FATAL}}) {
    SCOPED_TRACE(c.status);
    preferences.isSingleStreamFileDownload = c.single;
    preferences.noRetry = c.noRetry;
    http.setCurrentError(ERROR_NONE, 0, "");
    EXPECT_EQ(http.checkForHttpResponseErrors(c.status), c.type != ERROR_NONE);
    EXPECT_EQ(http.getCurrentError().type, c.type);
  }
}

TEST_F(HttpCommunicatorTest, StreamFailuresBecomeErrorClasses) {
  struct Case {
    os::HttpErrorDomain domain;
    std::int32_t code;
    InternalErrorTypes type;
  };
  for (const Case& c : {Case{os::HttpErrorDomain::Posix, 61, ERROR_HTTP_CONNECTION_ERR},
                        Case{os::HttpErrorDomain::Posix, 60, http_timeout_error},
                        Case{os::HttpErrorDomain::Posix, 65, ERROR_HTTP_SERVER_UNREACHABLE},
                        Case{os::HttpErrorDomain::NameResolution, 8, ERROR_HTTP_SERVER_UNREACHABLE},
                        Case{os::HttpErrorDomain::Http, -2, ERROR_HTTP_REDIRECTION_LOOP},
                        Case{os::HttpErrorDomain::Http, -2094, ERROR_HTTP_SERVER_UNREACHABLE},
                        Case{os::HttpErrorDomain::Http, -77, ERROR_HTTP_UNKNOWN},
                        Case{os::HttpErrorDomain::Tls, -9807, ERROR_HTTP_FATAL}}) {
    SCOPED_TRACE(c.code);
    http.handleError({c.domain, c.code, "why"});
    EXPECT_EQ(http.getCurrentError().type, c.type);
    EXPECT_EQ(http.getCurrentError().platformCode, static_cast<std::uint64_t>(static_cast<std::int64_t>(c.code)));
  }
  // The codes are those of the platform we answer to; each keeps its own text.
  for (const auto& [code, text] :
       {std::pair{61, "Connection refused"}, {65, "No route to host"}, {50, "Network is down"}}) {
    http.handleError({os::HttpErrorDomain::Posix, code, ""});
    EXPECT_EQ(http.getCurrentError().message, text);
  }
}

TEST_F(HttpCommunicatorTest, ARefusedConnectionAndACancelledReadFailAsTheyShould) {
  preferences.serverHost = "127.0.0.1:1";
  preferences.serverPath = "file";
  std::uint64_t size = 0;
  EXPECT_FALSE(http.getRemoteFileSize(size));
  EXPECT_EQ(http.getCurrentError().type, ERROR_HTTP_CONNECTION_ERR);
  EXPECT_EQ(http.getCurrentError().platformCode, 61u);

  standins::FileServer server(randomBytes(1 << 20));
  server.addFaults({standins::FileServer::Fault::Hang});
  preferences.serverHost = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_TRUE(http.initHttpDownload(0, 1000));
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    http.cancelCurrentDownload();
  });
  std::string buffer(1001, '\0');
  std::size_t count = 0;
  const auto started = os::Clock::now();
  RuskHttpReadResult result = HTTP_MORE_DATA_AVAILABLE;
  while (result == HTTP_MORE_DATA_AVAILABLE && os::Clock::now() - started < 5s) {
    result = http.downloadRemainingData(reinterpret_cast<unsigned char*>(buffer.data()), count, false, 1001);
  }
  canceller.join();
  EXPECT_EQ(result, HTTP_READ_FAILED);
  EXPECT_LT(os::Clock::now() - started, 3s);
  EXPECT_TRUE(http.cancelCurrentDownload());
}

// A pause interrupts a job's request from another thread while the job's worker may be initialising it. Whichever
// comes first, the next init leaves a communicator whose requests are not cancelled before they go out.
TEST_F(HttpCommunicatorTest, AnInterruptDuringAnInitIsUndoneByTheNextInit) {
  for (int round = 0; round < 20000; ++round) {
    HttpCommunicator racing{nullptr, &preferences};
    std::atomic<bool> go = false;
    std::thread interrupter([&] {
      while (!go) {
      }
      racing.interruptCurrentDownload();
    });
    go = true;
    racing.init(nullptr, &preferences);
    interrupter.join();
    racing.init(nullptr, &preferences);
    ASSERT_FALSE(racing.cancelled()) << "round " << round;
  }
}

TEST_F(HttpCommunicatorTest, ACustomHeaderReplacesTheEnginesOwnOfTheSameName) {
  standins::HttpServer server;
  server.route("GET", "/file", [](const standins::HttpServerRequest&) {
    standins::HttpReply reply;
    reply.status = 206;
    reply.body = "ab";
    return reply;
  });
  preferences.serverHost = "127.0.0.1:" + std::to_string(server.port());
  preferences.serverPath = "file";
  preferences.userAgent = "Engine/1.0";
  preferences.customHTTPHeaders = {{"user-agent", "Delivery/2.0"}, {"Range", "bytes=5-6"}, {"X-Trace", "7"}};
  preferences.constructCustomHTTPHeaders();
  ASSERT_TRUE(http.initHttpDownload(0, 1));
  unsigned char buffer[2];
  std::size_t count = 0;
  http.downloadRemainingData(buffer, count, false, sizeof buffer);  // the answer does not hold the range asked
  const std::vector<standins::HttpServerRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::map<std::string, std::vector<std::string>> sent;
  for (const auto& [name, value] : requests.front().headers) sent[os::canonicalHeaderName(name)].push_back(value);
  EXPECT_THAT(sent["User-Agent"], testing::ElementsAre("Delivery/2.0"));
  EXPECT_THAT(sent["Range"], testing::ElementsAre("bytes=5-6"));
  EXPECT_THAT(sent["X-Trace"], testing::ElementsAre("7"));
}

TEST_F(HttpCommunicatorTest, AResponseHeaderIsReadByNameAndAnAbsentOneIsEmpty) {
  standins::FileServer server(randomBytes(64));
  preferences.serverHost = "127.0.0.1:" + std::to_string(server.port());
  preferences.serverPath = "file";
  HttpCommunicator communicator(nullptr, &preferences);  // ends its connection before the server ends
  communicator.init(nullptr, &preferences);
  std::string value = "left over";
  EXPECT_TRUE(communicator.getResponseHeader("ETag", value));
  EXPECT_EQ(value, "");  // nothing answered yet
  std::uint64_t size = 0;
  ASSERT_TRUE(communicator.getRemoteFileSize(size));
  EXPECT_TRUE(communicator.getResponseHeader("ETag", value));
  EXPECT_EQ(value, "\"v1\"");
  // One string read header after header keeps nothing of the one before.
  EXPECT_TRUE(communicator.getResponseHeader("Content-Encoding", value));
  EXPECT_EQ(value, "");
}

/// The communicator's requests go through a proxy that the test scripts.
class ProxiedCommunicatorTest : public HttpCommunicatorTest {
protected:
  ProxiedCommunicatorTest() {
    sandbox.setSetting("httpProxy", proxy.url());
    preferences.serverHost = "files.example.test";
    preferences.serverPath = "file";
    preferences.proxyUserName = "river";
    preferences.proxyPassword = "s3cret";
  }

  static standins::HttpReply challenge(const std::string& scheme) {
    standins::HttpReply reply;
    reply.status = 407;
    reply.headers = {{"Proxy-Authenticate", scheme}};
    return reply;
  }
  std::vector<std::string> authorizations() const {
    std::vector<std::string> sent;
    for (const auto& request : proxy.requests()) sent.push_back(request.header("Proxy-Authorization"));
    return sent;
  }

  standins::HttpServer proxy;
};

TEST_F(ProxiedCommunicatorTest, AProxyThatAsksForDigestNeverGetsThePasswordInTheClear) {
  standins::HttpReply found;
  found.body = std::string(4096, 'x');
  const standins::HttpReply digest = challenge(R"(Digest realm="p", nonce="n1", qop="auth")");
  // Basic is offered beside Digest; the second challenge is the one that the digest answers.
  standins::HttpReply both = digest;
  both.headers.insert(both.headers.begin(), {"Proxy-Authenticate", R"(Basic realm="p")"});
  proxy.script("GET", "/file", {both, digest, found});
  std::uint64_t size = 0;
  ASSERT_TRUE(http.getRemoteFileSize(size));
  EXPECT_EQ(size, 4096u);
  const std::vector<std::string> sent = authorizations();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "");
  EXPECT_EQ(sent[1], "");  // asked for the nonce
  EXPECT_THAT(sent[2], testing::StartsWith(R"(Digest username="river")"));
  for (const std::string& authorization : sent) EXPECT_EQ(authorization.find("Basic"), std::string::npos);
}

TEST_F(ProxiedCommunicatorTest, AResentRequestThatIsNeverAnsweredFailsAsATimeOut) {
  standins::HttpReply late;
  late.status = 206;
  late.delay = 1h;  // ended by the proxy's stop
  proxy.script("GET", "/file", {challenge(R"(Basic realm="p")"), late});
  os::Clock::setSpeed(1000);  // the minute for the answer passes in a moment
  ASSERT_TRUE(http.initHttpDownload(0, 1));
  unsigned char buffer[2];
  std::size_t count = 0;
  RuskHttpReadResult result = HTTP_MORE_DATA_AVAILABLE;
  // Each read waits ten seconds of the quickened clock; the bound is in real time, for a loaded machine.
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (result == HTTP_MORE_DATA_AVAILABLE && std::chrono::steady_clock::now() < giveUp)
    result = http.downloadRemainingData(buffer, count, false, sizeof buffer);
  EXPECT_EQ(result, HTTP_READ_FAILED);
  EXPECT_EQ(http.getCurrentError().type, http_timeout_error);
  EXPECT_THAT(authorizations(), testing::ElementsAre("", testing::StartsWith("Basic ")));
}

TEST_F(HttpCommunicatorTest, RequestsGoThroughTheProxiesThatTheDownloadHoldsAndFollowTheirChanges) {
  const auto found = [](const standins::HttpServerRequest&) {
    standins::HttpReply reply;
    reply.body = "abcd";
    return reply;
  };
  standins::HttpServer first;
  standins::HttpServer second;
  first.route("GET", "/file", found);
  second.route("GET", "/file", found);
  preferences.serverHost = "files.example.test";  // reached only through a proxy
  preferences.serverPath = "file";
  RuskGlobalSessionsContainer sessions;
  ErrorStruct error;
  ASSERT_TRUE(sessions.init(&preferences, error));
  HttpCommunicator communicator(&sessions, &preferences);
  communicator.init(&sessions, &preferences);
  std::uint64_t size = 0;

  // The settings name no proxy, but the download holds one.
  sessions.getProxyManager()->setGProxyDict(
      std::make_shared<const os::HttpProxySettings>(os::HttpProxySettings{first.url(), first.url(), ""}));
  ASSERT_TRUE(communicator.getRemoteFileSize(size));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(first.requests().size(), 1u);

  // A change of the settings reaches the next request.
  sandbox.setSetting("httpProxy", second.url());
  ASSERT_TRUE(communicator.getRemoteFileSize(size));
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(second.requests().size(), 1u);
}

TEST_F(HttpCommunicatorTest, TheRangeProbeAcceptsOnlyATwoByte206) {
  standins::FileServer server(randomBytes(4096));
  preferences.serverHost = "127.0.0.1:" + std::to_string(server.port());
  preferences.serverPath = "file";
  EXPECT_TRUE(http.checkByteRangeAcceptanceByServer(4096, true));
  server.setRangesSupported(false);
  HttpCommunicator fresh(nullptr, &preferences);
  fresh.init(nullptr, &preferences);
  EXPECT_FALSE(fresh.checkByteRangeAcceptanceByServer(4096, true));
  EXPECT_TRUE(fresh.checkByteRangeAcceptanceByServer(1, true));
}

// A 206 whose head names the range asked but whose body runs on past it fails at once, before it hands out bytes:
// read up to the range's end, it would be read for ever.
TEST_F(HttpCommunicatorTest, ARangeAnswerLongerThanTheRangeFails) {
  standins::HttpServer server;
  server.route("GET", "/file", [](const standins::HttpServerRequest&) {
    standins::HttpReply reply;
    reply.status = 206;
    reply.headers = {{"Content-Range", "bytes 0-99/1000"}};
    reply.body = std::string(1000, 'x');
    reply.fault = standins::HttpReply::Fault::Endless;
    return reply;
  });
  preferences.serverHost = "127.0.0.1:" + std::to_string(server.port());
  preferences.serverPath = "file";
  ASSERT_TRUE(http.initHttpDownload(0, 99));
  std::string buffer(100, '\0');
  std::size_t delivered = 0;
  RuskHttpReadResult result = HTTP_MORE_DATA_AVAILABLE;
  for (int read = 0; read < 1000 && result == HTTP_MORE_DATA_AVAILABLE && delivered < buffer.size(); ++read) {
    std::size_t count = 0;
    result = http.downloadRemainingData(reinterpret_cast<unsigned char*>(buffer.data()) + delivered, count, false,
                                        buffer.size() - delivered);
    delivered += count;
  }
  EXPECT_EQ(result, HTTP_READ_FAILED);
  EXPECT_EQ(http.getCurrentError().message, "The answer holds more than the range asked.");
  EXPECT_EQ(delivered, 0u);
}

}  // namespace
