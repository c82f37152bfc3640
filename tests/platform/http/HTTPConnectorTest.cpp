#include <sys/resource.h>

#include <atomic>
#include <cstdio>

#include "os/HttpStream.h"
#include "platform/http/HTTPConnector.h"
#include "standins/http/CertificateAuthority.h"
#include "standins/http/HttpServer.h"
#include "standins/http/LoopbackProxy.h"
#include "standins/http/RawServer.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/RootTest.h"

namespace {

using standins::HttpReply;
using TamselUtils::HTTPConnector;
using TamselUtils::HTTPRequest;
using TamselUtils::HTTPResponseHeaders;
using testing::Contains;
using testing::ElementsAre;
using testing::Key;
using testing::Not;
using testing::Pair;

// base64("server-user:server-secret-2")
constexpr const char* kServerAuthorization = "Basic c2VydmVyLXVzZXI6c2VydmVyLXNlY3JldC0y";

HTTPRequest requestTo(const std::string& server, const std::string& path, const std::string& method = "GET") {
  HTTPRequest request;
  request.server = server;
  request.path = path;
  request.method = method;
  request.timeout = 20;
  return request;
}

HttpReply reply(int status, std::string body = "", std::vector<std::pair<std::string, std::string>> headers = {}) {
  return HttpReply{status, std::move(headers), std::move(body)};
}

HttpReply proxyChallenge() {
  return reply(407, "", {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
}

class HTTPConnectorTest : public RootTest {
protected:
  std::vector<std::string> lineTexts() const {
    std::vector<std::string> texts;
    for (const auto& line : log.lines()) texts.push_back(line.text);
    return texts;
  }

  void expectNoLineHolds(std::initializer_list<std::string> secrets) const {
    for (const auto& line : log.lines()) {
      for (const auto& secret : secrets) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
  }

  standins::HttpServer server;
};

TEST_F(HTTPConnectorTest, AnswersAProxyAndThenTheServerAndInflatesTheBody) {
  standins::LoopbackProxy proxy(sandbox.root(), "proxyuser", "proxy-secret-1");
  standins::CertificateAuthority authority(sandbox.root());
  standins::HttpServer secure(authority.issue("server"));
  sandbox.setSetting("caFile", authority.caFile());
  sandbox.setSetting("httpProxy", proxy.url());
  sandbox.setSetting("httpsProxy", proxy.url());
  const auto answer = [](const standins::HttpServerRequest& request) {
    if (request.header("Authorization") != kServerAuthorization) {
      return reply(401, "who?", {{"WWW-Authenticate", "Basic realm=\"server\""}});
    }
    HttpReply ok = reply(200, "<ok>inflated</ok>", {{"etag", "\"v1\""}});
    ok.gzip = true;
    return ok;
  };

  // Plain requests pass through the proxy; secure ones through a tunnel that the proxy opens.
  for (standins::HttpServer* target : {&server, &secure}) {
    SCOPED_TRACE(target->url());
    log.clear();
    target->route("GET", "/data", answer);
    HTTPConnector connector;
    ASSERT_TRUE(connector.setProxyCredentials("proxyuser", "proxy-secret-1"));
    ASSERT_TRUE(connector.setAuthCredentials("server-user", "server-secret-2"));
    HTTPRequest request = requestTo(target->url(), "/data?bearer_token=token-secret-3&x=1");
    request.compression = true;
    HTTPResponseHeaders headers;
    std::string body;

    EXPECT_EQ(connector.sendHTTPRequest(request, &headers, body), 0);
    EXPECT_EQ(body, "<ok>inflated</ok>");
    EXPECT_EQ(connector.getHTTPResponseCode(), 200);
    EXPECT_THAT(headers, Contains(Pair("Etag", "\"v1\"")));
    EXPECT_THAT(headers, Contains(Pair("Content-Encoding", "gzip")));

    // The proxy refused the first attempt, the server the second.
    EXPECT_EQ(target->requestCount(), 2u);
    const auto texts = lineTexts();
    EXPECT_EQ(std::ranges::count(texts, "HTTP stream status received: 5."), 3);
    EXPECT_THAT(texts, Contains("HTTP Request Status code received: 407. The proxy requires authentication."));
    EXPECT_THAT(texts, Contains("received response code 401"));
    EXPECT_TRUE(log.contains("bearer_token=****&x=1"));
    expectNoLineHolds({"proxy-secret-1", "server-secret-2", "token-secret-3", "c2VydmVyLXVzZXI6", "cHJveHl1c2Vy"});
  }
}

TEST_F(HTTPConnectorTest, ChallengesAreAnsweredAsFarAsTheCredentialsGo) {
  struct Case {
    std::vector<int> statuses;
    bool proxyUser;
    int result;
    size_t attempts;
  };
  const Case cases[] = {
      {{200}, true, 0, 1},
      {{304}, true, 0, 1},
      {{404}, true, 404, 1},
      {{401, 200}, true, 401, 1},  // server credentials only ever follow a proxy retry
      {{407, 200}, true, 0, 2},
      {{407, 407, 407, 200}, true, 191, 3},
      {{407, 407, 200}, false, 191, 2},
      {{407, 401, 200}, true, 0, 3},
      {{407, 407, 401, 407, 200}, true, 191, 4},
      {{407, 503}, true, 503, 2},
  };
  int round = 0;
  for (const auto& [statuses, proxyUser, result, attempts] : cases) {
    SCOPED_TRACE(testing::PrintToString(statuses));
    const std::string path = "/case" + std::to_string(round++);
    std::vector<HttpReply> replies;
    for (const int status : statuses) {
      replies.push_back(status == 407 ? proxyChallenge()
                        : status == 401
                            ? reply(401, "", {{"WWW-Authenticate", "Basic realm=\"s\""}})
                            : reply(status, "body " + std::to_string(status), {{"X-Status", std::to_string(status)}}));
    }
    server.script("GET", path, replies);
    HTTPConnector connector;
    if (proxyUser) connector.setProxyCredentials("user", "password");
    connector.setAuthCredentials("server-user", "server-secret-2");
    const size_t before = server.requestCount();
    HTTPResponseHeaders headers;
    std::string body;

    EXPECT_EQ(connector.sendHTTPRequest(requestTo(server.url(), path), &headers, body), result);
    EXPECT_EQ(server.requestCount() - before, attempts);
    const auto requests = server.requests();
    const bool serverCredentialsSent = attempts >= 3 && statuses[attempts - 2] == 401;
    EXPECT_EQ(requests.back().hasHeader("Authorization"), serverCredentialsSent);
    if (result == 0) {
      EXPECT_THAT(headers, Contains(Pair("X-Status", std::to_string(statuses[attempts - 1]))));
    }
  }
}

TEST_F(HTTPConnectorTest, AProxyUserNameLosesItsDomainWhereTheSchemeHasNone) {
  // The stand-in server plays the proxy: it sees every request of the connector.
  sandbox.setSetting("httpProxy", server.url());
  std::vector<std::string> seen;
  server.route("GET", "/x", [&seen](const standins::HttpServerRequest& request) {
    seen.push_back(request.header("Proxy-Authorization"));
    return seen.size() == 1 ? proxyChallenge() : reply(200, "through");
  });
  HTTPConnector connector;
  connector.setProxyCredentials("OFFICE\\proxyuser", "pw");
  std::string body;
  EXPECT_EQ(connector.sendHTTPRequest(requestTo("http://service.invalid", "/x"), nullptr, body), 0);
  EXPECT_EQ(body, "through");
  EXPECT_THAT(seen, ElementsAre("", "Basic cHJveHl1c2VyOnB3"));  // proxyuser:pw
}

TEST_F(HTTPConnectorTest, AChallengeWithoutAUsableSchemeFails) {
  server.script("GET", "/none", {reply(407)});
  server.script("GET", "/odd", {reply(407, "", {{"Proxy-Authenticate", "Kerberos5 x"}})});
  for (const std::string path : {"/none", "/odd"}) {
    HTTPConnector connector;
    connector.setProxyCredentials("user", "password");
    std::string body;
    EXPECT_EQ(connector.sendHTTPRequest(requestTo(server.url(), path), nullptr, body), 5) << path;
  }
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(HTTPConnectorTest, SendsItsHeaderSetAndABodyOnlyWithPutAndPost) {
  server.route("POST", "/p", [](const auto&) { return reply(200, "ok"); });
  server.route("DELETE", "/d", [](const auto&) { return reply(204); });
  HTTPConnector connector;
  std::string body;

  HTTPRequest post = requestTo(server.url(), "/p", "POST");
  post.body = std::string(42, 'b');
  post.compression = true;
  post.headers = {{"user-agent", "mine/1"}, {"aUthorization", "Bearer header-secret"}, {"X-Empty", ""}};
  EXPECT_EQ(connector.sendHTTPRequest(post, nullptr, body), 0);

  HTTPRequest remove = requestTo(server.url(), "/d", "DELETE");
  remove.body = "never sent";
  remove.headers = {{"Content-Type", "application/json"}, {"Connection", "keep-alive"}};
  EXPECT_EQ(connector.sendHTTPRequest(remove, nullptr, body), 0);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.body, post.body);
  EXPECT_EQ(sent.header("Content-Length"), "42");
  EXPECT_EQ(sent.header("User-Agent"), "mine/1");
  EXPECT_EQ(std::ranges::count_if(sent.headers,
                                  [](const auto& h) { return h.first == "User-Agent" || h.first == "user-agent"; }),
            1);
  EXPECT_EQ(sent.header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(sent.header("Connection"), "close");
  EXPECT_EQ(sent.header("Accept-Encoding"), "compress, gzip");
  EXPECT_EQ(sent.header("Authorization"), "Bearer header-secret");
  EXPECT_FALSE(sent.hasHeader("X-Empty"));

  const auto& removed = requests[1];
  EXPECT_EQ(removed.body, "");
  EXPECT_FALSE(removed.hasHeader("Content-Length"));
  EXPECT_FALSE(removed.hasHeader("Accept-Encoding"));
  EXPECT_EQ(removed.header("Content-Type"), "application/json");
  EXPECT_EQ(removed.header("User-Agent"), "Starloom");

  EXPECT_TRUE(log.contains("Method: POST || URL: " + server.url() +
                           "/p || Timeout: 20 || Compression: true || "
                           "Request headers: X-Empty : \nuser-agent : mine/1\n"));
  expectNoLineHolds({"header-secret", "never sent"});
}

TEST_F(HTTPConnectorTest, BodiesThatCannotBeInflatedOrAreEmptyStayAsTheyWere) {
  server.script("GET", "/broken",
                {reply(200, "not gzip at all", {{"Content-Encoding", "x-gzip"}, {"X-Name", "caf\xc3\xa9"}})});
  server.script("GET", "/empty", {reply(204)});
  HTTPConnector connector;
  HTTPResponseHeaders headers;
  std::string body;

  EXPECT_EQ(connector.sendHTTPRequest(requestTo(server.url(), "/broken"), &headers, body), 0);
  EXPECT_EQ(body, "not gzip at all");
  EXPECT_TRUE(log.contains("Some error occured in unzip"));
  EXPECT_THAT(headers, Not(Contains(Key("X-Name"))));
  EXPECT_TRUE(log.contains("Unable to get HTTP response header key and value at index "));

  body = "kept";
  EXPECT_EQ(connector.sendHTTPRequest(requestTo(server.url(), "/empty"), &headers, body), 0);
  EXPECT_EQ(body, "kept");
  EXPECT_EQ(connector.getHTTPResponseCode(), 204);
  EXPECT_TRUE(log.contains("Response message is empty"));
}

/// The most memory this process has held so far, in MiB.
long peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// An answer larger than its request takes, as it arrives or once inflated, fails as soon as it passes the limit: a
// quarter of a gigabyte inflated from a few hundred kilobytes, and a body without end. Neither leaves a body, and
// memory stays far below what they would take.
TEST_F(HTTPConnectorTest, AnAnswerPastItsLimitFailsWithoutItsBodyAndTakesLittleMemory) {
  if (!inOwnProcess()) return runInOwnProcess();
  constexpr std::size_t kLimit = 4 * 1024 * 1024;
  server.script("GET", "/bomb", {HttpReply::gzipBomb(256 * 1024 * 1024)});
  server.script("GET", "/endless", {HttpReply::endless(1024 * 1024)});
  server.script("GET", "/just", {HttpReply::gzipBomb(kLimit)});
  const long before = peakMiB();
  for (const char* path : {"/bomb", "/endless"}) {
    SCOPED_TRACE(path);
    HTTPConnector connector;
    HTTPResponseHeaders headers;
    std::string body = "kept";
    HTTPRequest request = requestTo(server.url(), path);
    request.timeout = 5;
    request.maxResponseBytes = kLimit;
    EXPECT_EQ(connector.sendHTTPRequest(request, &headers, body), TamselUtils::HTTP_STREAM_ERROR_HTTP);
    EXPECT_EQ(body, "") << "nothing of it reaches the caller";
    EXPECT_EQ(connector.getExtendedCode(), std::make_pair(std::int64_t{4}, os::HttpErrorCode::kResponseTooLarge));
    std::printf("%s: peak %ld MiB, %ld MiB before\n", path, peakMiB(), before);
    EXPECT_LT(peakMiB() - before, 64);
  }
  // Exactly the limit is taken.
  HTTPConnector connector;
  HTTPResponseHeaders headers;
  std::string body;
  HTTPRequest request = requestTo(server.url(), "/just");
  request.maxResponseBytes = kLimit;
  EXPECT_EQ(connector.sendHTTPRequest(request, &headers, body), TamselUtils::HTTP_SUCCESS);
  EXPECT_EQ(body.size(), kLimit);
}

TEST_F(HTTPConnectorTest, BytesThatAURLCannotHoldArriveEncoded) {
  server.script("GET", "/sign in", {reply(200, "ok")});
  HTTPConnector connector;
  std::string body;
  EXPECT_EQ(connector.sendHTTPRequest(requestTo(server.url(), "/sign in?state={\"a\":1}|x"), nullptr, body), 0);
  EXPECT_EQ(server.requests().at(0).target, "/sign%20in?state=%7B%22a%22:1%7D%7Cx");
  EXPECT_EQ(body, "ok");
}

TEST_F(HTTPConnectorTest, InvalidArgumentsSendNothing) {
  HTTPConnector connector;
  std::string body;
  HTTPRequest noServer = requestTo("", "/x");
  HTTPRequest noMethod = requestTo(server.url(), "/x", "");
  EXPECT_EQ(connector.sendHTTPRequest(noServer, nullptr, body), 4);
  EXPECT_EQ(connector.sendHTTPRequest(noMethod, nullptr, body), 4);
  EXPECT_EQ(server.requestCount(), 0u);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 50);
  EXPECT_EQ(lines[0].text, "Invalid arguments to SendHTTPRequest");
  EXPECT_FALSE(connector.setProxyCredentials("", "p"));
}

TEST_F(HTTPConnectorTest, StreamFailuresGiveTheirClassAndCode) {
  standins::CertificateAuthority authority(sandbox.root());
  const standins::HttpServer expired(authority.issue("expired", -std::chrono::hours(48), -std::chrono::hours(24)));
  const standins::HttpServer valid(authority.issue("valid"));
  const standins::RawServer closing(standins::RawServer::Mode::CloseAtOnce);
  // Bound and not listening: connections are refused, and no other test can take the port meanwhile.
  const auto [unused, refusedPort] = standins::bindLoopback();
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort);

  struct Case {
    std::string server;
    bool trustTheAuthority;
    int result;
    std::int64_t domain;
    std::int32_t code;
  };
  const Case cases[] = {
      {expired.url(), true, 99, 3, -9814}, {valid.url(), false, 97, 3, -9812}, {valid.url(), true, 404, 0, 0},
      {refused, true, 65, 1, 61},          {closing.url(), true, 68, 4, -4},  // an end without any answer
  };
  for (const auto& [url, trust, result, domain, code] : cases) {
    SCOPED_TRACE(url);
    sandbox.setSetting("caFile", trust ? authority.caFile() : "");
    HTTPConnector connector;
    std::string body;
    EXPECT_EQ(connector.sendHTTPRequest(requestTo(url, "/x"), nullptr, body), result);
    EXPECT_EQ(connector.isExtendedCodeSet(), domain != 0);
    EXPECT_EQ(connector.getExtendedCode(), std::make_pair(domain, code));
  }
}

TEST_F(HTTPConnectorTest, ASilentServerTimesOutAndACancelEndsTheRequestAtOnce) {
  const standins::RawServer silent(standins::RawServer::Mode::Silent);
  HTTPConnector connector;
  std::string body;

  // A served request first: the time-out must clear its status.
  server.script("GET", "/ok", {reply(200, "ok")});
  ASSERT_EQ(connector.sendHTTPRequest(requestTo(server.url(), "/ok"), nullptr, body), 0);
  HTTPRequest request = requestTo(silent.url(), "/x");
  request.timeout = 1;
  const auto start = os::Clock::now();
  EXPECT_EQ(connector.sendHTTPRequest(request, nullptr, body), 2);
  EXPECT_GE(os::Clock::now() - start, 1s);
  EXPECT_EQ(connector.getHTTPResponseCode(), 0);
  EXPECT_FALSE(connector.isExtendedCodeSet());

  struct Outcome {
    std::atomic<int> result = -1;
  } outcome;
  request.timeout = 600;
  ASSERT_EQ(connector.sendHTTPRequestAsync(
                request, &outcome,
                [](TamselUtils::HTTPConnectorResponse result, const HTTPResponseHeaders*, const std::string&,
                   void* context) { static_cast<Outcome*>(context)->result = result; }),
            0);
  EXPECT_EQ(connector.sendHTTPRequestAsync(request, nullptr, TamselUtils::HTTPResponseCallback{}), 4);
  EXPECT_TRUE(log.contains("SendHTTPRequestAsync: Another async request already in progress "));
  // A cancel before the attempt has opened reaches nothing, so cancel until one lands.
  ASSERT_TRUE(eventually([&] {
    connector.cancelCurrentRequest();
    return outcome.result != -1;
  }));
  connector.waitForAsyncFinish();
  EXPECT_EQ(outcome.result, 5);
  EXPECT_EQ(connector.getCancelPortGUID(), "");

  // The cancel belonged to that attempt only.
  request.timeout = 0;
  EXPECT_EQ(connector.sendHTTPRequest(request, nullptr, body), 2);
  EXPECT_EQ(connector.getCancelPortGUID().size(), 36u);
}

TEST_F(HTTPConnectorTest, TheErrorCallbackLearnsTheStreamError) {
  server.script("GET", "/missing", {reply(404, "gone")});
  // Bound and not listening: connections are refused, and no other test can take the port meanwhile.
  const auto [unused, refusedPort] = standins::bindLoopback();
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort);
  struct Seen {
    TamselUtils::HTTPConnectorErrorStruct error;
    std::string body;
    void* errorContext = nullptr;
  };
  for (const auto& [url, expected] :
       {std::pair{server.url() + "",
                  TamselUtils::HTTPConnectorErrorStruct{TamselUtils::HTTPConnectorResponse(404), false, 0, 0}},
        std::pair{refused, TamselUtils::HTTPConnectorErrorStruct{TamselUtils::HTTP_STREAM_ERROR_POSIX, true, 1, 61}}}) {
    HTTPConnector connector;
    Seen seen;
    ASSERT_EQ(connector.sendHTTPRequestAsync(
                  requestTo(url, "/missing"), &seen,
                  [](TamselUtils::HTTPConnectorErrorStruct error, const HTTPResponseHeaders*, const std::string& body,
                     void* context, void* errorContext) {
                    auto& seen = *static_cast<Seen*>(context);
                    seen.error = error;
                    seen.body = body;
                    seen.errorContext = errorContext;
                  },
                  &seen.body),
              0);
    connector.waitForAsyncFinish();
    EXPECT_EQ(seen.error.responseCode, expected.responseCode);
    EXPECT_EQ(seen.error.isExtendedCodeSet, expected.isExtendedCodeSet);
    EXPECT_EQ(seen.error.errorDomain, expected.errorDomain);
    EXPECT_EQ(seen.error.errorCode, expected.errorCode);
    EXPECT_EQ(seen.errorContext, &seen.body);
  }
}

}  // namespace
