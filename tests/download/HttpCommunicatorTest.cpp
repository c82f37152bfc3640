#include "download/engine/HttpCommunicator.h"
#include "download/engine/RuskPreference.h"
#include "standins/files/FileServer.h"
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

}  // namespace
