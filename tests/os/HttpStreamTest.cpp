#include <atomic>
#include <thread>

#include "os/HostNames.h"
#include "os/HttpStream.h"
#include "standins/http/HttpServer.h"
#include "standins/http/LoopbackProxy.h"
#include "standins/http/RawServer.h"
#include "tests/support/RootTest.h"

namespace {

using os::HttpProgress;
using os::HttpStream;
using os::HttpStreamRequest;
using standins::HttpReply;
using testing::ElementsAre;
using testing::Field;

HttpStreamRequest get(const std::string& url) {
  HttpStreamRequest request;
  request.url = url;
  return request;
}

class HttpStreamTest : public RootTest {
protected:
  static os::Clock::TimePoint soon() { return os::Clock::after(20s); }

  standins::HttpServer server;
  HttpStream stream;
};

TEST_F(HttpStreamTest, OneReadTakesTheWholeAnswerAndTheConnectionServesTheNextRequest) {
  const std::string big(3 << 20, 'x');
  server.script("GET", "/big", {HttpReply{200, {{"etag", "\"e1\""}, {"X-lower-CASE", "v"}}, big}});
  HttpReply packed{200, {}, "packed text"};
  packed.gzip = true;
  server.script("GET", "/packed", {packed});

  ASSERT_TRUE(stream.open(get(server.url() + "/big")));
  EXPECT_EQ(stream.finish(soon()), HttpProgress::End);
  EXPECT_EQ(stream.read(), big);
  EXPECT_EQ(stream.read(), "");
  ASSERT_TRUE(stream.head());
  EXPECT_EQ(stream.head()->status, 200);
  ASSERT_NE(stream.head()->find("ETag"), nullptr);
  EXPECT_EQ(*stream.head()->find("ETag"), "\"e1\"");
  EXPECT_THAT(stream.head()->headers, testing::Contains(Field(&os::HttpHeader::name, "X-Lower-Case")));

  // Bodies arrive as they were sent, compressed or not.
  HttpStreamRequest request = get(server.url() + "/packed");
  request.headers = {{"Accept-Encoding", "gzip"}};
  ASSERT_TRUE(stream.open(request));
  EXPECT_EQ(stream.finish(soon()), HttpProgress::End);
  EXPECT_EQ(stream.read(), standins::gzipCompress("packed text"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].remotePort, requests[1].remotePort);
}

TEST_F(HttpStreamTest, EachWaitHandsOverWhatHasArrivedSoFar) {
  std::string body;
  for (int i = 0; body.size() < (160 << 10); ++i) body += std::to_string(i) + ',';
  server.script("GET", "/slow", {HttpReply{200, {}, body}});
  server.setThrottle(512 << 10);

  ASSERT_TRUE(stream.open(get(server.url() + "/slow")));
  std::string received;
  int pieces = 0;
  HttpProgress progress;
  while ((progress = stream.wait(soon())) == HttpProgress::Data) {
    // The head comes with the first body bytes.
    ASSERT_TRUE(stream.head());
    EXPECT_EQ(stream.head()->status, 200);
    ++pieces;
    received += stream.read();
  }
  EXPECT_EQ(progress, HttpProgress::End);
  received += stream.read();
  EXPECT_EQ(received, body);
  EXPECT_GT(pieces, 1);
}

// A response brings at most its request's limit, counted over all its reads: a byte more fails it as it arrives.
TEST_F(HttpStreamTest, ABodyPastItsLimitFailsAsItArrives) {
  constexpr std::size_t kLimit = 1 << 20;
  server.script("GET", "/endless", {HttpReply::endless(64 * 1024)});
  server.script("GET", "/exact", {HttpReply{200, {}, std::string(kLimit, 'x')}});
  server.script("GET", "/over", {HttpReply{200, {}, std::string(kLimit + 1, 'x')}});
  for (const auto& [path, end] :
       {std::pair{"/endless", HttpProgress::Failed}, {"/over", HttpProgress::Failed}, {"/exact", HttpProgress::End}}) {
    SCOPED_TRACE(path);
    HttpStreamRequest request = get(server.url() + path);
    request.maxBodyBytes = kLimit;
    ASSERT_TRUE(stream.open(request));
    std::size_t received = 0;
    HttpProgress progress = HttpProgress::Data;
    while ((progress = stream.wait(soon())) == HttpProgress::Data) received += stream.read().size();
    received += stream.read().size();
    EXPECT_EQ(progress, end);
    EXPECT_LE(received, kLimit);
    if (end == HttpProgress::End) {
      EXPECT_EQ(received, kLimit);
      EXPECT_FALSE(stream.failure());
    } else {
      EXPECT_EQ(stream.failure().domain, os::HttpErrorDomain::Http);
      EXPECT_EQ(stream.failure().code, os::HttpErrorCode::kResponseTooLarge);
    }
  }
  // A later failure of the same stream is of its own kind.
  HttpReply cut{200, {}, std::string(1000, 'x')};
  cut.fault = HttpReply::Fault::CutBody;
  server.script("GET", "/cut", {cut});
  HttpStreamRequest request = get(server.url() + "/cut");
  request.maxBodyBytes = kLimit;
  ASSERT_TRUE(stream.open(request));
  EXPECT_EQ(stream.finish(soon()), HttpProgress::Failed);
  EXPECT_NE(stream.failure().code, os::HttpErrorCode::kResponseTooLarge);
}

TEST(HostNamesTest, OnlyNamesInTheReservedDomainNeverResolve) {
  for (const auto& [name, never] : {std::pair{"svc.invalid", true},
                                    {"A.B.INVALID.", true},
                                    {"invalid", true},
                                    {"invalid.test", false},
                                    {"notinvalid", false},
                                    {"x.invalid.example", false},
                                    {"127.0.0.1", false},
                                    {"", false}}) {
    EXPECT_EQ(os::neverResolves(name), never) << name;
  }
}

TEST_F(HttpStreamTest, AHostInTheReservedDomainFailsAsALookupWithoutAskingTheNetwork) {
  ASSERT_TRUE(stream.open(get("https://service.invalid/path?q=1")));
  EXPECT_EQ(stream.finish(soon()), HttpProgress::Failed);
  EXPECT_EQ(stream.failure().domain, os::HttpErrorDomain::NameResolution);
  EXPECT_EQ(stream.failure().code, os::HttpErrorCode::kHostNotFound);
  // The stream serves the next request as usual.
  server.script("GET", "/after", {HttpReply{200, {}, "ok"}});
  ASSERT_TRUE(stream.open(get(server.url() + "/after")));
  EXPECT_EQ(stream.finish(soon()), HttpProgress::End);
}

TEST_F(HttpStreamTest, RedirectsAreFollowedOnlyToTheWeb) {
  server.script("GET", "/final", {HttpReply{200, {}, "here"}});
  server.script("GET", "/moved", {HttpReply{302, {{"Location", "/final"}}, ""}});
  server.script("GET", "/away", {HttpReply{302, {{"Location", "file:///etc/passwd"}}, ""}});
  server.script("GET", "/loop", {HttpReply{302, {{"Location", "/loop"}}, ""}});
  // Nowhere to go: the answer is the response.
  server.script("GET", "/nowhere", {HttpReply{303, {}, "see"}});

  struct Case {
    std::string path;
    HttpProgress progress;
    std::int32_t code;
    long status;
    std::string body;
  };
  for (const auto& [path, progress, code, status, body] :
       {Case{"/moved", HttpProgress::End, 0, 200, "here"},
        Case{"/away", HttpProgress::Failed, os::HttpErrorCode::kBadUrl, 302, ""},
        Case{"/loop", HttpProgress::Failed, os::HttpErrorCode::kRedirectionLoop, 302, ""},
        Case{"/nowhere", HttpProgress::End, 0, 303, "see"}}) {
    HttpStreamRequest request = get(server.url() + path);
    request.followRedirects = true;
    std::vector<std::string> asked;
    request.redirectAllowed = [&](const std::string& url) {
      asked.push_back(url);
      return true;
    };
    ASSERT_TRUE(stream.open(request));
    EXPECT_EQ(stream.finish(soon()), progress) << path;
    EXPECT_EQ(stream.failure().code, code) << path;
    ASSERT_TRUE(stream.head()) << path;
    EXPECT_EQ(stream.head()->status, status) << path;
    EXPECT_EQ(stream.read(), body) << path;
    if (path == "/moved") {
      EXPECT_THAT(asked, ElementsAre(server.url() + "/final"));
    } else if (path == "/nowhere") {
      EXPECT_THAT(asked, testing::IsEmpty());
    }
  }
  EXPECT_EQ(stream.open(get(server.url() + "/moved")), true);
  EXPECT_EQ(stream.finish(soon()), HttpProgress::End);
  EXPECT_EQ(stream.head()->status, 302);
}

TEST_F(HttpStreamTest, OnlyTheFinalAnswersCompleteHeadIsTheResponses) {
  const standins::RawServer interim(standins::RawServer::Mode::CloseAtOnce,
                                    "HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n"
                                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Final: yes\r\n\r\nok");
  ASSERT_TRUE(stream.open(get(interim.url() + "/")));
  EXPECT_EQ(stream.finish(soon()), HttpProgress::End);
  ASSERT_TRUE(stream.head());
  EXPECT_EQ(stream.head()->status, 200);
  EXPECT_THAT(stream.head()->headers,
              ElementsAre(Field(&os::HttpHeader::name, "Content-Length"), Field(&os::HttpHeader::name, "X-Final")));
  EXPECT_EQ(stream.read(), "ok");

  // A head that has not ended yet is none, after an informational answer as much as on its own.
  for (const char* before : {"", "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"}) {
    const standins::RawServer stalled(standins::RawServer::Mode::Silent,
                                      std::string(before) + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n");
    ASSERT_TRUE(stream.open(get(stalled.url() + "/")));
    EXPECT_EQ(stream.wait(os::Clock::after(300ms)), HttpProgress::TimedOut);
    EXPECT_FALSE(stream.head()) << before;
  }

  // An answer that breaks off within its head, or right after an informational one, fails, and the head of a
  // redirect before it is none either.
  const standins::RawServer cut(standins::RawServer::Mode::CloseAtOnce, "HTTP/1.1 200 OK\r\nContent-Le");
  const standins::RawServer interimOnly(standins::RawServer::Mode::CloseAtOnce, "HTTP/1.1 100 Continue\r\n\r\n");
  server.script("GET", "/moved", {HttpReply{302, {{"Location", cut.url() + "/"}}, ""}});
  for (const std::string& url : {cut.url() + "/", interimOnly.url() + "/", server.url() + "/moved"}) {
    HttpStreamRequest request = get(url);
    request.followRedirects = true;
    ASSERT_TRUE(stream.open(request));
    EXPECT_EQ(stream.finish(soon()), HttpProgress::Failed) << url;
    EXPECT_EQ(stream.failure().code, os::HttpErrorCode::kConnectionLost) << url;
    EXPECT_FALSE(stream.head()) << url;
  }

  // Bytes after an informational head alone, as after a switch of protocols that no request asks for, are no
  // answer: no wait tells of body bytes without a head.
  const standins::RawServer switched(standins::RawServer::Mode::Silent,
                                     "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\nConnection: upgrade\r\n\r\n"
                                     "raw bytes");
  ASSERT_TRUE(stream.open(get(switched.url() + "/")));
  EXPECT_EQ(stream.wait(soon()), HttpProgress::Failed);
  EXPECT_EQ(stream.failure().domain, os::HttpErrorDomain::Http);
  EXPECT_EQ(stream.failure().code, os::HttpErrorCode::kParseFailure);
  EXPECT_FALSE(stream.head());
  EXPECT_EQ(stream.read(), "");
  // The next request fails for its own reason.
  const standins::RawServer closing(standins::RawServer::Mode::CloseAtOnce);
  ASSERT_TRUE(stream.open(get(closing.url() + "/")));
  EXPECT_EQ(stream.finish(soon()), HttpProgress::Failed);
  EXPECT_EQ(stream.failure().code, os::HttpErrorCode::kConnectionLost);

  // The trailer fields after a chunked body belong to no head, whether the body is empty or not.
  for (const std::string body : {"0\r\n", "2\r\nok\r\n0\r\n"}) {
    const standins::RawServer trailed(
        standins::RawServer::Mode::CloseAtOnce,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Late\r\n\r\n" + body + "X-Late: t\r\n\r\n");
    ASSERT_TRUE(stream.open(get(trailed.url() + "/")));
    EXPECT_EQ(stream.finish(soon()), HttpProgress::End) << body;
    ASSERT_TRUE(stream.head()) << body;
    EXPECT_THAT(stream.head()->headers,
                ElementsAre(Field(&os::HttpHeader::name, "Transfer-Encoding"), Field(&os::HttpHeader::name, "Trailer")))
        << body;
  }
}

TEST_F(HttpStreamTest, FoldedHeaderLinesGoOnWithTheirFieldAndALineWithoutAColonFails) {
  const standins::RawServer folded(standins::RawServer::Mode::CloseAtOnce,
                                   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-A: one\r\n two: more\r\n\tthree\r\n"
                                   "X-B: b\r\n\r\nok");
  ASSERT_TRUE(stream.open(get(folded.url() + "/")));
  EXPECT_EQ(stream.finish(soon()), HttpProgress::End);
  ASSERT_TRUE(stream.head());
  EXPECT_THAT(stream.head()->headers,
              ElementsAre(Field(&os::HttpHeader::name, "Content-Length"),
                          testing::AllOf(Field(&os::HttpHeader::name, "X-A"),
                                         Field(&os::HttpHeader::value, "one two: more three")),
                          testing::AllOf(Field(&os::HttpHeader::name, "X-B"), Field(&os::HttpHeader::value, "b"))));

  const standins::RawServer malformed(standins::RawServer::Mode::CloseAtOnce,
                                      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nno colon\r\n\r\nok");
  ASSERT_TRUE(stream.open(get(malformed.url() + "/")));
  EXPECT_EQ(stream.finish(soon()), HttpProgress::Failed);
  EXPECT_EQ(stream.failure().domain, os::HttpErrorDomain::Http);
  EXPECT_EQ(stream.failure().code, os::HttpErrorCode::kParseFailure);
}

TEST_F(HttpStreamTest, HostsOnTheExceptionListAreReachedWithoutTheProxy) {
  const standins::RawServer proxy(standins::RawServer::Mode::CloseAtOnce);
  server.script("GET", "/direct", {HttpReply{200, {}, "direct"}});
  for (const auto& [exceptions, direct] : {std::pair{"localhost,127.0.0.1", true}, {"", false}}) {
    HttpStreamRequest request = get(server.url() + "/direct");
    request.proxies = os::HttpProxySettings{proxy.url(), proxy.url(), exceptions};
    ASSERT_TRUE(stream.open(request));
    EXPECT_EQ(stream.finish(soon()), direct ? HttpProgress::End : HttpProgress::Failed) << exceptions;
    EXPECT_EQ(stream.read(), direct ? "direct" : "") << exceptions;
    EXPECT_EQ(proxy.connections(), direct ? 0 : 1) << exceptions;
  }
}

TEST_F(HttpStreamTest, CookiesLiveInOneJarForTheStreamsThatAskForThem) {
  server.script("GET", "/set", {HttpReply{200, {{"Set-Cookie", "session=s1; Path=/"}}, "set"}});
  server.route("GET", "/echo", [](const auto& request) { return HttpReply{200, {}, request.header("Cookie")}; });

  HttpStreamRequest set = get(server.url() + "/set");
  set.useCookies = true;
  ASSERT_TRUE(stream.open(set));
  ASSERT_EQ(stream.finish(soon()), HttpProgress::End);
  EXPECT_THAT(
      os::httpCookiesFor(server.url() + "/any"),
      ElementsAre(testing::AllOf(Field(&os::HttpCookie::name, "session"), Field(&os::HttpCookie::value, "s1"))));
  EXPECT_TRUE(os::httpCookiesFor("http://elsewhere.test/").empty());

  HttpStream other;
  for (const bool useCookies : {true, false}) {
    HttpStreamRequest echo = get(server.url() + "/echo");
    echo.useCookies = useCookies;
    ASSERT_TRUE(other.open(echo));
    ASSERT_EQ(other.finish(soon()), HttpProgress::End);
    EXPECT_EQ(other.read(), useCookies ? "session=s1" : "");
  }
}

TEST_F(HttpStreamTest, ACancelFromAnotherThreadEndsAWaitAtOnce) {
  const standins::RawServer silent(standins::RawServer::Mode::Silent);
  HttpStreamRequest head = get(silent.url() + "/");
  head.method = "HEAD";
  ASSERT_TRUE(stream.open(head));
  EXPECT_EQ(stream.wait(os::Clock::after(200ms)), HttpProgress::TimedOut);
  EXPECT_TRUE(stream.connecting());

  std::jthread canceller([&] {
    EXPECT_TRUE(eventually([&] { return silent.connections() > 0; }));
    std::this_thread::sleep_for(50ms);
    stream.cancel();
  });
  const auto start = os::Clock::now();
  EXPECT_EQ(stream.wait(os::Clock::kNever), HttpProgress::Cancelled);
  EXPECT_LT(os::Clock::now() - start, 10s);
  canceller.join();

  // Deadlines follow the library's clock.
  ASSERT_TRUE(stream.open(head));
  std::atomic<bool> timedOut = false;
  std::jthread waiter([&] { timedOut = stream.wait(os::Clock::after(1h)) == HttpProgress::TimedOut; });
  EXPECT_TRUE(advanceUntil([&] { return timedOut.load(); }, 10min));
  waiter.join();

  // The next request starts without the cancel.
  server.script("GET", "/ok", {HttpReply{200, {}, "ok"}});
  ASSERT_TRUE(stream.open(get(server.url() + "/ok")));
  EXPECT_EQ(stream.finish(soon()), HttpProgress::End);
}

TEST_F(HttpStreamTest, FailuresCarryTheNumbersCallersKnow) {
  const standins::RawServer closing(standins::RawServer::Mode::CloseAtOnce);
  HttpReply cut{200, {}, std::string(100000, 'c')};
  cut.fault = HttpReply::Fault::CutBody;
  server.script("GET", "/cut", {cut});
  struct Case {
    std::string url;
    os::HttpErrorDomain domain;
    std::int32_t code;
  };
  // Bound and not listening: connections are refused, and no other test can take the port meanwhile.
  const auto [unused, refusedPort] = standins::bindLoopback();
  for (const auto& [url, domain, code] : {
           Case{"http://127.0.0.1:" + std::to_string(refusedPort) + "/", os::HttpErrorDomain::Posix,
                os::HttpErrorCode::kConnectionRefused},
           Case{closing.url() + "/", os::HttpErrorDomain::Http, os::HttpErrorCode::kConnectionLost},
           Case{server.url() + "/cut", os::HttpErrorDomain::Posix, os::HttpErrorCode::kConnectionDropped},
       }) {
    ASSERT_TRUE(stream.open(get(url)));
    EXPECT_EQ(stream.finish(soon()), HttpProgress::Failed) << url;
    EXPECT_EQ(stream.failure().domain, domain) << url;
    EXPECT_EQ(stream.failure().code, code) << url;
  }
  EXPECT_FALSE(stream.open(get("ftp://127.0.0.1/")));
  EXPECT_EQ(stream.failure().code, os::HttpErrorCode::kBadUrl);
}

TEST_F(HttpStreamTest, AProxyThatRefusesATunnelAnswersWithItsChallenge) {
  standins::LoopbackProxy proxy(sandbox.root(), "user", "tunnel-secret");
  sandbox.setSetting("httpsProxy", proxy.url());
  ASSERT_TRUE(stream.open(get("https://127.0.0.1:1/")));
  EXPECT_EQ(stream.finish(soon()), HttpProgress::End);
  ASSERT_TRUE(stream.head());
  EXPECT_EQ(stream.head()->status, 407);
  ASSERT_NE(stream.head()->find("proxy-authenticate"), nullptr);
  EXPECT_THAT(*stream.head()->find("Proxy-Authenticate"), testing::StartsWith("Basic"));
}

TEST(HttpTextTest, NamesAreCanonicalAndBadURLBytesEncoded) {
  for (const auto& [name, canonical] : {std::pair{"etag", "Etag"},
                                        {"ETag", "Etag"},
                                        {"content-ENCODING", "Content-Encoding"},
                                        {"x--y", "X--Y"},
                                        {"", ""}}) {
    EXPECT_EQ(os::canonicalHeaderName(name), canonical);
  }
  EXPECT_EQ(os::encodeInvalidUrlBytes("https://h/a b?q={\"x\"}&t=%20|\xc3\xa9`^<>\\"),
            "https://h/a%20b?q=%7B%22x%22%7D&t=%20%7C%C3%A9%60%5E%3C%3E%5C");
}

}  // namespace
