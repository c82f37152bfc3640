#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "commandcentre/TollanJumpUrl.h"
#include "core/handlers/SignInHandlers.h"
#include "signin/TollanEnv.h"
#include "tests/commandcentre/CommandCentreFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

using standins::HttpReply;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr const char* kJumpPath = "/tollan/jumptoken/v1";

class TollanJumpUrlTest : public CommandCentreTest {
protected:
  static std::string record(const std::string& redirect, const std::string& errorHandling = "",
                            const std::string& clientId = "") {
    TollanJumpUrlData data;
    data.redirectURI = redirect;
    data.clientId = clientId;
    data.errorHandlingEnabled = errorHandling;
    return buildJumpUrlDataXml(data);
  }
  static std::string desktopClientId() { return TollanEnv::m_client_id.value("PROD"); }
};

TEST_F(TollanJumpUrlTest, ARequestTakesTheWebDefaultsAndTheCachedProxyCredentials) {
  context->setProxyCrendentials("proxy-user", "proxy-secret");
  const std::string xml = makeJumpUrlRequest("https://page.invalid/x", "", "");
  EXPECT_THAT(xml, SameXml("<JumpUrlData><clientId>StarloomWeb1</clientId><redirectURI>https://page.invalid/x"
                           "</redirectURI><scope>openid,starloom</scope><responseType>token</responseType>"
                           "<proxyUserName>proxy-user</proxyUserName><proxyPassword>proxy-secret</proxyPassword>"
                           "<errorHandlingEnabled/></JumpUrlData>"));

  TollanJumpUrlData data;
  parseJumpUrlDataXml(makeJumpUrlRequest("https://page.invalid/y", "Other1", "a,b"), data);
  EXPECT_EQ(std::tie(data.clientId, data.scope, data.redirectURI), std::tie("Other1", "a,b", "https://page.invalid/y"));

  parseJumpUrlDataXml("not xml", data);
  EXPECT_EQ(buildJumpUrlDataXml(data), buildJumpUrlDataXml({})) << "every field is emptied";
}

TEST_F(TollanJumpUrlTest, TheJumpTokenRequestPostsTheFormWithEveryCallerValueEncoded) {
  signIn();
  identity.script("POST", kJumpPath, {HttpReply{200, {}, R"({"jump":"https://jump.invalid/go?t=1"})"}});
  const std::string jump = GetTollanJumpURL(record("https://page.invalid/a?b=1", "", "x&target_redirect_uri=evil"));
  EXPECT_EQ(jump, "https://jump.invalid/go?t=1&client_id=" + desktopClientId());

  ASSERT_EQ(identity.requestCount(), 1U);
  const auto sent = identity.requests()[0];
  EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.header("X-Tollan-ClientId"), desktopClientId());
  EXPECT_THAT(sent.body, HasSubstr(std::string("bearer_token=") + kToken + "&target_client_id=x%26target_redirect"));
  EXPECT_THAT(sent.body, HasSubstr("&target_redirect_uri=https%3A%2F%2Fpage.invalid%2Fa%3Fb%3D1%26mv%3Dproduct"));
  EXPECT_EQ(sent.body.find("&target_redirect_uri="), sent.body.rfind("&target_redirect_uri="))
      << "the caller's value adds no field";
  EXPECT_THAT(sent.body, HasSubstr("&target_response_type=device&"));
  EXPECT_FALSE(log.contains(kToken));
}

TEST_F(TollanJumpUrlTest, TheIdentityServicesAnswerDecidesTheResult) {
  signIn();
  const std::string page = "https://page.invalid/p";
  const std::vector<std::tuple<const char*, HttpReply, std::string, std::string>> cases = {
      {"no query", {200, {}, R"({"jump":"https://jump.invalid/go"})"}, "", "https://jump.invalid/go?client_id="},
      {"name compared exactly", {200, {}, R"({"Jump":"https://jump.invalid/go"})"}, "", "-1"},
      {"empty value", {200, {}, R"({"jump":""})"}, "", "-1"},
      {"an object", {200, {}, R"({"jump":{"u":"https://jump.invalid"}})"}, "", "-1"},
      {"not JSON", {200, {}, "<html/>"}, "", "-1"},
      {"failure falls back", {500, {}, "{}"}, "", page},
      {"failure handled, no JSON", {500, {}, "oops"}, "TRUE", "500"},
      {"failure handled, only TRUE counts", {500, {}, "oops"}, "true", page},
      {"failure handled, JSON",
       {503, {}, R"({"jump":"https://jump.invalid/late"})"},
       "TRUE",
       "https://jump.invalid/late?client_id="},
  };
  for (const auto& [name, reply, errorHandling, expected] : cases) {
    identity.script("POST", kJumpPath, {reply});
    const std::string result = GetTollanJumpURL(record(page, errorHandling));
    const bool withClient = expected.ends_with("client_id=");
    EXPECT_EQ(result, withClient ? expected + desktopClientId() : expected) << name;
  }
}

TEST_F(TollanJumpUrlTest, OpeningNeedsAValidTokenAndTheNetworkAndOpensWhatWasObtained) {
  std::string jumpUrl = "untouched";
  EXPECT_EQ(OpenTollanJumpUrlEx(record("https://page.invalid/p"), jumpUrl), "-1");
  EXPECT_EQ(jumpUrl, "untouched");
  EXPECT_TRUE(log.contains("Current User Access-Token is invalid"));

  signIn();
  online = false;
  EXPECT_EQ(OpenTollanJumpUrlEx(record("https://page.invalid/p"), jumpUrl), "-1");
  EXPECT_EQ(jumpUrl, "untouched");
  EXPECT_EQ(identity.requestCount(), 0U);
  const auto alerts = host.sent("ShowAlert");
  ASSERT_FALSE(alerts.empty());
  EXPECT_THAT(alerts.back().xmlData, HasSubstr("NoInternetScrimClick"));
  EXPECT_THAT(alerts.back().xmlData, XmlAt("//iconType", "warn"));

  online = true;
  identity.script("POST", kJumpPath, {HttpReply{200, {}, R"({"jump":"https://jump.invalid/go"})"}});
  EXPECT_EQ(OpenTollanJumpUrlEx(record("https://page.invalid/p"), jumpUrl), "0");
  EXPECT_EQ(jumpUrl, "https://jump.invalid/go?client_id=" + desktopClientId());
  EXPECT_THAT(openedUntil(jumpUrl), ElementsAre(jumpUrl));

  // A failed request for no page at all opens nothing, and says so.
  identity.script("POST", kJumpPath, {HttpReply{500, {}, ""}});
  EXPECT_EQ(OpenTollanJumpUrlEx(record(""), jumpUrl), "-1");
  identity.script("POST", kJumpPath, {HttpReply{500, {}, "oops"}});
  EXPECT_EQ(OpenTollanJumpUrlEx(record("https://page.invalid/q", "TRUE"), jumpUrl), "500");
  EXPECT_THAT(opened(), ElementsAre("https://jump.invalid/go?client_id=" + desktopClientId()));
}

TEST_F(TollanJumpUrlTest, OnlyAWebAddressReachesTheOpener) {
  signIn();
  // The host's two messages: the target page as text, and a whole request.
  const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> roads = {
      {"LaunchTollanJumpURL", [](const std::string& page) { return LaunchTollanJumpURL(request("", page)); }},
      {"OpenTollanJumpURL", [](const std::string& page) { return OpenTollanJumpURL(request("", record(page))); }},
  };
  const std::vector<std::tuple<const char*, std::string, HttpReply>> cases = {
      {"a program, on a failed request", "/usr/bin/xterm", {500, {}, ""}},
      {"a file, on a failed request", "file:///usr/share/applications/x.desktop", {500, {}, ""}},
      {"a jump URL of another scheme", "https://page.invalid/p", {200, {}, R"({"jump":"file:///etc/passwd"})"}},
  };
  int refusals = 0;
  for (const auto& [road, open] : roads) {
    for (const auto& [name, page, reply] : cases) {
      identity.script("POST", kJumpPath, {reply});
      EXPECT_EQ(open(page), "-1") << road << ": " << name;
      ++refusals;
    }
  }
  EXPECT_THAT(opened(), IsEmpty());
  EXPECT_EQ(std::ranges::count_if(
                log.lines(),
                [](const auto& line) { return line.text == "OpenTollanJumpUrlEx: Not a web address, not opened"; }),
            refusals);
}

}  // namespace
