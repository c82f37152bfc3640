#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "commandcentre/CommandCentreRequestHandlers.h"
#include "signin/TollanEnv.h"
#include "tests/commandcentre/CommandCentreFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

using standins::HttpReply;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kJumpPath = "/tollan/jumptoken/v1";

class CommandCentreRequestHandlersTest : public CommandCentreTest {
protected:
  /// The one answer of that name, addressed back to the sender.
  FakeHost::Sent answerTo(const std::string& name, const std::string& source = "TIDEWELL") const {
    const auto sent = toBroker(name);
    EXPECT_EQ(sent.size(), 1U) << name;
    if (sent.empty()) return {};
    EXPECT_EQ(sent[0].targetID, source);
    EXPECT_EQ(sent[0].targetVersion, "4.2");
    return sent[0];
  }
  static std::string jumpRequest(const std::string& body) { return "<request>" + body + "</request>"; }
};

TEST_F(CommandCentreRequestHandlersTest, APingIsAnsweredUnderTheSendersOwnPrefix) {
  for (const auto& [source, answer] : {std::pair{"TESSEL", "lumoui.app.PingResponse"},
                                       {"TIDEWELL", "tidewell.app.PingResponse"},
                                       {"tessel", "tessel.app.PingResponse"}}) {
    EXPECT_EQ(OnPingRequest(request("tessel.app.PingRequest", "", source)), "");
    EXPECT_EQ(answerTo(answer, source).xmlData, "");
  }
}

TEST_F(CommandCentreRequestHandlersTest, ADeepLinkRequestIsAnsweredWithItsOwnPayload) {
  EXPECT_EQ(DeepLinkRequest(request("tessel.app.deepLink.request", "not <xml")), "");
  EXPECT_THAT(answerTo("tessel.app.deepLink.response").xmlData,
              SameXml("<data><type>failure</type><originalPayload>parseError</originalPayload></data>"));

  host.clear();
  const std::string payload = "<data><requestId>r-7</requestId><workflow>nothing</workflow></data>";
  EXPECT_EQ(DeepLinkRequest(request("tessel.app.deepLink.request", payload)), "");
  EXPECT_THAT(answerTo("tessel.app.deepLink.response").xmlData,
              SameXml("<data><requestId>r-7</requestId><type>failure</type><originalPayload>" + payload +
                      "</originalPayload></data>"));
}

TEST_F(CommandCentreRequestHandlersTest, ASwitchPanelRequestShowsTheTabOnlyToASignedInUserWithoutASelfUpdate) {
  const std::string payload = "<request><appletID>AppsPanel_BL</appletID><appletVersion>2.0</appletVersion></request>";
  EXPECT_EQ(SwitchPanelRequest(request("tessel.app.switchPanelRequest", "<request><appletID/></request>")), "");
  EXPECT_THAT(host.sent("ShowContainerWindow"), IsEmpty());

  EXPECT_EQ(SwitchPanelRequest(request("tessel.app.switchPanelRequest", payload)), "");
  EXPECT_EQ(host.sent("ShowContainerWindow").size(), 1U);
  EXPECT_THAT(host.sent("ShowTabSilently"), IsEmpty()) << "nobody is signed in";

  signIn();
  EXPECT_EQ(SwitchPanelRequest(request("tessel.app.switchPanelRequest", payload)), "");
  const auto tabs = host.sent("ShowTabSilently");
  ASSERT_EQ(tabs.size(), 1U);
  EXPECT_THAT(tabs[0].xmlData, XmlAt("//TabId", "AppsPanel_UI"));
  EXPECT_THAT(tabs[0].xmlData, XmlAt("//TabVersion", "2.0"));

  host.clear();
  context->m_forceQuit = true;
  EXPECT_EQ(SwitchPanelRequest(request("tessel.app.switchPanelRequest", payload)), "");
  EXPECT_THAT(host.sent("ShowContainerWindow"), IsEmpty());
}

TEST_F(CommandCentreRequestHandlersTest, AGetJumpUrlRequestAnswersWithTheJumpUrlOrAFailure) {
  signIn();
  identity.script("POST", kJumpPath, {HttpReply{200, {}, R"({"jump":"https://jump.invalid/go"})"}});
  GetTollanJumpUrlRequest(request("tessel.app.GetTollanJumpUrlRequest",
                                  jumpRequest("<request-id>g-1</request-id><url>https://page.invalid/</url>")));
  EXPECT_THAT(answerTo("tessel.app.GetTollanJumpUrlResponse").xmlData,
              SameXml("<response><success>true</success><jump-url>https://jump.invalid/go?client_id=" +
                      TollanEnv::m_client_id.value("PROD") + "</jump-url><request-id>g-1</request-id></response>"));

  for (const auto& [body, failure] : {
           std::pair{"<request-id>g-2</request-id><url/>", "an empty url is answered"},
           {"<request-id>g-2</request-id><url>https://page.invalid/</url>", "a failed request is answered"},
       }) {
    host.clear();
    identity.script("POST", kJumpPath, {HttpReply{500, {}, ""}});
    GetTollanJumpUrlRequest(request("tessel.app.GetTollanJumpUrlRequest", jumpRequest(body)));
    EXPECT_THAT(answerTo("tessel.app.GetTollanJumpUrlResponse").xmlData,
                SameXml("<response><success>false</success><request-id>g-2</request-id></response>"))
        << failure;
  }

  host.clear();
  GetTollanJumpUrlRequest(request("tessel.app.GetTollanJumpUrlRequest", jumpRequest("<url>https://p.invalid/</url>")));
  GetTollanJumpUrlRequest(request("tessel.app.GetTollanJumpUrlRequest", "not xml"));
  EXPECT_THAT(toBroker("tessel.app.GetTollanJumpUrlResponse"), IsEmpty());
  EXPECT_TRUE(log.contains("request-id field is missing. Ignoring request "));
}

// The scenario of a sibling that opens a page behind single sign-on.
TEST_F(CommandCentreRequestHandlersTest, AnOpenJumpUrlRequestOpensTheJumpUrlOrThePlainPageAndAnswersWhenAsked) {
  signIn();
  const std::string page = "https://page.invalid/help";
  const std::string jump = "https://jump.invalid/go?client_id=" + TollanEnv::m_client_id.value("PROD");
  identity.script("POST", kJumpPath, {HttpReply{200, {}, R"({"jump":"https://jump.invalid/go"})"}});
  OpenTollanJumpUrlRequest(request("tessel.app.OpenTollanJumpUrlRequest",
                                   jumpRequest("<request-id>o-1</request-id><url>" + page + "</url>")));
  ASSERT_EQ(identity.requestCount(), 1U);
  EXPECT_EQ(identity.requests()[0].method, "POST");
  EXPECT_THAT(openedUntil(jump), ElementsAre(jump));
  EXPECT_THAT(toBroker("tessel.app.OpenTollanJumpUrlResponse"), IsEmpty()) << "no acknowledgement was asked for";

  identity.script("POST", kJumpPath, {HttpReply{500, {}, ""}});
  OpenTollanJumpUrlRequest(
      request("tessel.app.OpenTollanJumpUrlRequest",
              jumpRequest("<request-id>o-2</request-id><url>" + page + "</url><ack-required>TRUE</ack-required>")));
  EXPECT_THAT(openedUntil(page), ElementsAre(jump, page));
  EXPECT_THAT(answerTo("tessel.app.OpenTollanJumpUrlResponse").xmlData,
              SameXml("<response><success>true</success><TollanJumpUrlStatus>failure</TollanJumpUrlStatus>"
                      "<request-id>o-2</request-id></response>"));

  host.clear();
  online = false;
  OpenTollanJumpUrlRequest(
      request("tessel.app.OpenTollanJumpUrlRequest",
              jumpRequest("<request-id>o-3</request-id><url>" + page + "</url><ack-required>true</ack-required>")));
  EXPECT_THAT(answerTo("tessel.app.OpenTollanJumpUrlResponse").xmlData,
              SameXml("<response><success>false</success><request-id>o-3</request-id></response>"));
}

TEST_F(CommandCentreRequestHandlersTest, AViewInBrowserRequestOpensThePageDirectlyOnlyWhenNoAuthIsWanted) {
  signIn();
  identity.script("POST", kJumpPath, {HttpReply{200, {}, R"({"jump":"https://jump.invalid/v"})"}});
  EXPECT_EQ(TidewellViewInWebBrowser(request("tessel.app.ViewInWebBrowser",
                                             "<message><url>https://page.invalid/d</url><needAuth>FALSE</needAuth>"
                                             "</message>")),
            "true");
  EXPECT_THAT(openedUntil("https://page.invalid/d?mv=product&mv2=tessel"), testing::SizeIs(1));
  EXPECT_EQ(TidewellViewInWebBrowser(request("tessel.app.ViewInWebBrowser", "<message><url/></message>")), "true");
  EXPECT_EQ(TidewellViewInWebBrowser(
                request("tessel.app.ViewInWebBrowser", "<message><url>https://page.invalid/e</url></message>")),
            "true");
  const std::string jump = "https://jump.invalid/v?client_id=" + TollanEnv::m_client_id.value("PROD");
  EXPECT_THAT(openedUntil(jump), ElementsAre("https://page.invalid/d?mv=product&mv2=tessel", jump));
  ASSERT_EQ(identity.requestCount(), 1U);
  EXPECT_THAT(identity.requests()[0].body, testing::HasSubstr("target_client_id=StarloomWeb1"));
}

TEST_F(CommandCentreRequestHandlersTest, AViewInBrowserRequestOpensOnlyAWebAddress) {
  signIn();
  for (const char* url : {"/usr/bin/xterm", "file:///usr/share/applications/x.desktop", "javascript:alert(1)"}) {
    for (const char* needAuth : {"FALSE", ""}) {
      identity.script("POST", kJumpPath, {HttpReply{500, {}, ""}});
      const std::string payload = XmlBuilder("message").add("url", url).add("needAuth", needAuth).str();
      EXPECT_EQ(TidewellViewInWebBrowser(request("tessel.app.ViewInWebBrowser", payload)), "true");
    }
    EXPECT_TRUE(log.contains(std::string("TidewellViewInWebBrowser: Not a web address, not opened: ") + url));
  }
  EXPECT_THAT(opened(), IsEmpty());
  EXPECT_EQ(identity.requestCount(), 0U) << "no jump URL is asked for such a page";
}

TEST_F(CommandCentreRequestHandlersTest, TheUserContextIsGivenOnlyToARequestWhileSignedIn) {
  context->m_userContextXml.set("<feature-response><feature-entry id=\"a\"/></feature-response>");
  UserContextDataRequest(
      request("tessel.app.UserContextDataRequest", "<request><request-id>u-1</request-id></request>"));
  EXPECT_THAT(answerTo("braskproduct.app.UserContextDataResponse").xmlData,
              SameXml("<response><request-id>u-1</request-id><error id=\"SignInPending\" msg=\"User is not signed "
                      "in\"/></response>"));

  host.clear();
  signIn();
  UserContextDataRequest(
      request("tessel.app.UserContextDataRequest", "<request><request-id>u-2</request-id></request>"));
  const std::string answer = answerTo("braskproduct.app.UserContextDataResponse").xmlData;
  EXPECT_THAT(answer, XmlAt("/response/success", "true"));
  EXPECT_THAT(answer,
              XmlAt("/response/UserfeatureXML", "<feature-response><feature-entry id=\"a\"/></feature-response>"))
      << "the document travels as text";

  host.clear();
  UserContextDataRequest(request("tessel.app.UserContextDataRequest", "<request/>"));
  EXPECT_THAT(toBroker("braskproduct.app.UserContextDataResponse"), IsEmpty());
}

TEST_F(CommandCentreRequestHandlersTest, OnlyARefreshFromTheSignInKeepsTheInstallerWorkflow) {
  for (const auto& [payload, reply, kept] : {std::tuple{"<source>Login</source>", "true", true},
                                             {"<source>login</source>", "true", false},
                                             {"<other>Login</other>", "true", false},
                                             {"not xml", "false", true}}) {
    context->setRunnelInstallerWorkflowId("{workflow-1}");
    EXPECT_EQ(OnAppsRefreshStartedEvent(request("any.tessel.app.appsRefreshStarted", payload)), reply) << payload;
    EXPECT_EQ(context->getRunnelInstallerWorkflowId(), kept ? "{workflow-1}" : "") << payload;
  }
}

TEST_F(CommandCentreRequestHandlersTest, StatusNoticesAreForwardedOnlyWhenTheyParseAndSelfUpdateIsAllowed) {
  const std::string status = "<updates><app sapcode=\"TIDEWELL\"/></updates>";
  EXPECT_EQ(OnAppsUpdateStatus(request("any.tessel.app.AppsUpdateStatus", status)), "true");
  EXPECT_EQ(OnProductDeploymentEvent(request("any.tessel.app.ProductDeploymentEvent", status)), "true");
  EXPECT_EQ(OnProductDeploymentEvent(request("any.tessel.app.ProductDeploymentEvent", "x")), "false");
  EXPECT_EQ(OnAutoInstallAppsStatus(request("any.tessel.app.AutoInstallAppsStatus", "x")), "false");
  const auto forwarded = host.sent();
  std::vector<std::string> names;
  for (const auto& sent : forwarded) {
    if (sent.targetID == "YarrowContainer_Native") names.push_back(sent.message + " " + sent.xmlData);
  }
  EXPECT_THAT(names, ElementsAre("any.tessel.app.AppsUpdateStatus " + status,
                                 "any.tessel.app.ProductDeploymentEvent " + status));

  host.clear();
  context->m_adminDisabledFeatures.set({{"selfupdate", "false"}});
  EXPECT_EQ(OnAppsUpdateStatus(request("any.tessel.app.AppsUpdateStatus", status)), "false");
  EXPECT_THAT(host.sent("any.tessel.app.AppsUpdateStatus"), IsEmpty());
}

}  // namespace
