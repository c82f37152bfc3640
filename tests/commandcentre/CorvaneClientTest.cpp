#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "commandcentre/CorvaneClient.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "platform/process/ProcessUtils.h"
#include "platform/xml/XmlReader.h"
#include "tests/core/FakeHost.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

using testing::ElementsAre;
using testing::MatchesRegex;

namespace {

const char* const kCommandLine =
    "<CommandLineArguments><appletID>ZetHearth_core</appletID><appletVersion>1.0</appletVersion>"
    "<appletInstanceID>own-instance</appletInstanceID></CommandLineArguments>";
const char* const kGuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";

}  // namespace

class CorvaneClientTest : public RootTest {
protected:
  CorvaneClientTest() { context().getExternalGateway()->registerHost(&host.structure); }
  ~CorvaneClientTest() override { ApplicationContext::DestroyInstance(); }

  static ApplicationContext& context() { return *ApplicationContext::GetInstance(); }
  static CorvaneClient& client() { return *context().getCorvaneClient(); }

  FakeHost::Sent only(const std::string& message) const {
    const auto sent = host.sent(message);
    EXPECT_EQ(sent.size(), 1U) << message;
    return sent.empty() ? FakeHost::Sent{} : sent[0];
  }

  FakeHost host;
};

TEST_F(CorvaneClientTest, TheRegistrationListsTheTypesInByteOrderAndMarksThoseForTheMainThread) {
  std::string commandLine = kCommandLine;
  context().getExternalGateway()->initialize(commandLine);
  EXPECT_EQ(client().init(), "Success");

  const FakeHost::Sent registration = only("TESSEL.CmdCntr.registerMsg");
  EXPECT_EQ(registration.targetType, "CmdCtr");
  EXPECT_EQ(registration.targetID, "");
  EXPECT_EQ(registration.targetVersion, "");
  EXPECT_EQ(registration.targetInstanceID, "");
  EXPECT_EQ(registration.sourceID, "ZetHearth_core");
  EXPECT_EQ(registration.sourceInstanceID, "") << "the broker client took its identity before the host's command line";
  EXPECT_TRUE(registration.isAsync);

  const XmlReader types(registration.xmlData);
  ASSERT_EQ(types.name(), "msgTypes");
  std::vector<std::string> names;
  std::vector<std::string> viaMainThread;
  for (const XmlNode& type : types.nodes("msgType")) {
    names.push_back(type.text());
    const auto attributes = type.attributes();
    if (attributes.contains("sendMessageViaMainThread")) {
      EXPECT_EQ(attributes.at("sendMessageViaMainThread"), "true");
      viaMainThread.push_back(type.text());
    }
  }
  EXPECT_EQ(types.children().size(), 44U);
  ASSERT_EQ(names.size(), 44U);
  EXPECT_TRUE(std::ranges::is_sorted(names));
  EXPECT_EQ(std::ranges::adjacent_find(names), names.end());
  EXPECT_EQ(names.front(), "any.tessel.app.AppsUILoaded");
  EXPECT_EQ(names.back(), "zmpl.app.YNXMsg");
  // Upper-case letters sort before lower-case ones.
  EXPECT_LT(std::ranges::find(names, "tessel.app.ViewInWebBrowser"),
            std::ranges::find(names, "tessel.app.deepLink.request"));
  EXPECT_THAT(viaMainThread, ElementsAre("sync.out.broadcast.proxy.failed", "tessel.app.ModalFinished",
                                         "tessel.app.ModalStarted", "tessel.app.PromptProxySettingsRequest",
                                         "tessel.app.ProxySettingsRequest", "tessel.app.ShowErrorNotificationRequest",
                                         "tessel.app.ShowInfoNotificationRequest", "tessel.files.testReleaseNotes"));
  for (const char* forwardedOnly :
       {"sendNotificationResponse", "sendExternalNotificationResponse", "sendUpdateNotificationResponse"}) {
    EXPECT_EQ(std::ranges::count(names, forwardedOnly), 0) << forwardedOnly;
  }

  EXPECT_EQ(client().init(), "Success");
  EXPECT_EQ(host.sent("TESSEL.CmdCntr.registerMsg").size(), 2U);
}

TEST_F(CorvaneClientTest, TheRegistrationSucceedsWithoutAHost) {
  ApplicationContext::DestroyInstance();
  EXPECT_EQ(client().init(), "Success");
}

TEST_F(CorvaneClientTest, TheSimplePayloadHasItsRootStatusTypeAndRequestId) {
  ASSERT_TRUE(context().setProxyCrendentials("proxy-user", "proxy-secret"));
  struct Case {
    int msgType;
    const char* status;
    bool proxy;
    const char* requestID;
    const char* root;
    std::vector<std::string> children;
  };
  for (const Case& each : {
           Case{0, "", false, "abc", "request", {"type", "requestid"}},
           Case{1, "success", false, "", "message", {"status", "type", "requestid"}},
           Case{2, "cancelled", false, "abc", "response", {"status", "type", "requestid"}},
           Case{5, "", true, "", "response", {"type", "requestid", "preferences"}},
       }) {
    std::string xml;
    client().getSimpleXmlData(each.msgType, "some.type", each.status, each.proxy, each.requestID, xml);
    const XmlReader payload(xml);
    EXPECT_EQ(payload.name(), each.root) << each.msgType;
    EXPECT_EQ(childNames(xml), each.children) << each.msgType;
    EXPECT_EQ(payload.text("type"), "some.type");
    if (*each.requestID) {
      EXPECT_EQ(payload.text("requestid"), each.requestID);
    } else {
      EXPECT_THAT(payload.text("requestid"), MatchesRegex(kGuid));
    }
    if (each.proxy) {
      EXPECT_EQ(payload.text("preferences/proxyuser"), "proxy-user");
      EXPECT_EQ(payload.text("preferences/proxypassword"), "proxy-secret");
    }
  }
}

TEST_F(CorvaneClientTest, TheSimpleSendersPickTheirRootAndTarget) {
  CorvaneClient& corvane = client();
  struct Case {
    std::function<void()> send;
    const char* name;
    const char* target;
    const char* root;
  };
  for (const Case& each : {
           Case{[&] { corvane.sendSimpleMessage("a.status", "success", false); }, "a.status", "TIDEWELL", "message"},
           Case{[&] { corvane.sendSimpleMessage("b.status", "success", true); }, "b.status", "Broadcast", "message"},
           Case{[&] { corvane.sendSimpleRequestToProcess("c.quit", "Pelto"); }, "c.quit", "Pelto", "request"},
           Case{[&] { corvane.sendSimpleRequestMessageToProcess("d.msg", "Pelto"); }, "d.msg", "Pelto", "message"},
           Case{[&] { corvane.sendSimpleRequestMessage("e.req"); }, "e.req", "TIDEWELL", "request"},
           Case{[&] { corvane.ping("TIDEWELL", "sync.in.request.app.ping"); }, "sync.in.request.app.ping", "TIDEWELL",
                "message"},
       }) {
    each.send();
    const FakeHost::Sent sent = only(each.name);
    EXPECT_EQ(sent.targetType, "CmdCtr");
    EXPECT_EQ(sent.targetID, each.target) << each.name;
    EXPECT_TRUE(sent.isAsync);
    EXPECT_EQ(XmlReader(sent.xmlData).name(), each.root) << each.name;
    EXPECT_EQ(XmlReader(sent.xmlData).text("type"), each.name);
  }
}

TEST_F(CorvaneClientTest, LifecycleEventsReachTheirTargetsAndThoseWithSecretsAreNotLoggedByTheHost) {
  const CapturedLog log;
  ASSERT_TRUE(context().setProxyCrendentials("proxy-user", "proxy-secret"));
  CorvaneClient& corvane = client();
  corvane.startedUp();
  corvane.launched();
  corvane.shuttingDown();
  corvane.signedIn("Ada", "ada@example.test", "user-1", "token-secret", "{\"p\":\"é\"}", "", "");
  corvane.signedOut();
  corvane.updateUserProfile("Ada", "ada@example.test", "user-1", "token-secret", "profile");
  corvane.invalidateUserProfile();
  corvane.proxyCrendentialsUpdated();

  struct Row {
    const char* name;
    const char* target;
    bool logged;
    std::vector<std::string> children;
  };
  for (const Row& row : {
           Row{"any.moriv.app.StartedUp", "Broadcast", true, {"status", "type", "requestid"}},
           Row{"any.moriv.app.Launched", "Broadcast", true, {"status", "type", "requestid"}},
           Row{"any.tessel.app.ShuttingDown", "Broadcast", true, {"status", "type", "requestid"}},
           Row{"any.moriv.app.SignedIn",
               "Broadcast",
               false,
               {"status", "type", "requestid", "name", "email", "userid", "accesstoken", "tollanprofile",
                "preferences"}},
           Row{"sync.in.request.auth.revoke", "TIDEWELL", true, {"type", "requestid", "userid"}},
           Row{"sync.in.request.auth.update",
               "TIDEWELL",
               false,
               {"type", "requestid", "name", "email", "userid", "accesstoken", "tollanprofile"}},
           Row{"sync.in.request.auth.invalidate", "TIDEWELL", true, {"type", "requestid", "userid"}},
           Row{"any.tessel.app.ProxySettingsChange",
               "Broadcast",
               false,
               {"status", "type", "requestid", "preferences"}},
           Row{"sync.in.notify.proxy.update", "TIDEWELL", false, {"type", "requestid", "proxyuser", "proxypassword"}},
       }) {
    const FakeHost::Sent sent = only(row.name);
    EXPECT_EQ(sent.targetType, "CmdCtr") << row.name;
    EXPECT_EQ(sent.targetID, row.target) << row.name;
    EXPECT_EQ(sent.enableLog, row.logged) << row.name;
    EXPECT_TRUE(sent.isAsync) << row.name;
    EXPECT_EQ(XmlReader(sent.xmlData).name(), "message") << row.name;
    EXPECT_EQ(childNames(sent.xmlData), row.children) << row.name;
    EXPECT_EQ(XmlReader(sent.xmlData).text("type"), row.name);
    EXPECT_THAT(XmlReader(sent.xmlData).text("requestid"), MatchesRegex(kGuid)) << row.name;
  }

  const std::string signedIn = only("any.moriv.app.SignedIn").xmlData;
  EXPECT_THAT(signedIn, XmlAt("/message/accesstoken", "token-secret"));
  EXPECT_THAT(signedIn, XmlAt("/message/tollanprofile", "eyJwIjoiw6kifQ=="));
  EXPECT_THAT(signedIn, XmlAt("/message/preferences/proxyuser", ""));
  EXPECT_THAT(signedIn, XmlAt("/message/preferences/proxypassword", ""));
  // Nobody is signed in: the revoke names no user.
  EXPECT_THAT(only("sync.in.request.auth.revoke").xmlData, XmlAt("/message/userid", ""));

  const auto sent = host.sent();
  const auto position = [&](const std::string& name) {
    return std::ranges::find_if(sent, [&](const FakeHost::Sent& one) { return one.message == name; });
  };
  EXPECT_LT(position("any.tessel.app.ProxySettingsChange"), position("sync.in.notify.proxy.update"));
  EXPECT_THAT(only("any.tessel.app.ProxySettingsChange").xmlData,
              XmlAt("/message/preferences/proxypassword", "proxy-secret"));
  EXPECT_THAT(only("sync.in.notify.proxy.update").xmlData, XmlAt("/message/proxypassword", "proxy-secret"));

  for (const auto& line : log.lines()) {
    EXPECT_THAT(line.text, testing::Not(testing::HasSubstr("token-secret")));
    EXPECT_THAT(line.text, testing::Not(testing::HasSubstr("proxy-secret")));
  }
}

TEST_F(CorvaneClientTest, TheProxyAnswersEchoTheInitiatorsRequestIdOrMakeANewOne) {
  CorvaneClient& corvane = client();
  const std::string initiator = "<initiatorContext><requestID>req-7</requestID></initiatorContext>";
  for (const auto& [xml, expected] : {std::pair<std::string, std::string>{initiator, "req-7"},
                                      {"<initiatorContext><other>x</other></initiatorContext>", ""},
                                      {"<initiatorContext><requestID/></initiatorContext>", ""},
                                      {"not xml", ""}}) {
    host.clear();
    corvane.proxyInputCancelled(xml);
    corvane.proxyPromptReceivedConfirmation(xml);

    const FakeHost::Sent cancelled = only("any.tessel.app.ProxySettingsChange");
    EXPECT_EQ(cancelled.targetID, "Broadcast");
    EXPECT_THAT(cancelled.xmlData, XmlAt("/message/status", "cancelled"));
    EXPECT_EQ(childNames(cancelled.xmlData), (std::vector<std::string>{"status", "type", "requestid"}));
    const FakeHost::Sent confirmed = only("tessel.app.PromptProxySettingsRequest");
    EXPECT_EQ(confirmed.targetID, "TIDEWELL");
    EXPECT_THAT(confirmed.xmlData, XmlAt("/response/status", "success"));
    for (const std::string& payload : {cancelled.xmlData, confirmed.xmlData}) {
      const std::string requestID = XmlReader(payload).text("requestid");
      if (expected.empty()) {
        EXPECT_THAT(requestID, MatchesRegex(kGuid)) << xml;
      } else {
        EXPECT_EQ(requestID, expected);
      }
    }
  }
}

TEST_F(CorvaneClientTest, TheNotificationEngineGetsItsMessageWithAnEmptyTargetInstance) {
  std::string commandLine = kCommandLine;
  context().getExternalGateway()->initialize(commandLine);
  client().sendMessageToZolm("RegisterObservers", "<data/>");
  const FakeHost::Sent sent = only("RegisterObservers");
  EXPECT_EQ(sent.targetType, "Applet");
  EXPECT_EQ(sent.targetID, "CaddoEngine");
  EXPECT_EQ(sent.targetVersion, "1.0");
  EXPECT_EQ(sent.targetInstanceID, "");
  EXPECT_EQ(sent.sourceInstanceID, "own-instance");
  EXPECT_EQ(sent.xmlData, "<data/>");
  EXPECT_TRUE(sent.isAsync);
}

TEST_F(CorvaneClientTest, TheSelfUpdatedNotificationCarriesTheProductRecordAsText) {
  std::string commandLine = kCommandLine;
  context().getExternalGateway()->initialize(commandLine);
  host.reply = [](const FakeHost::Sent& sent) {
    return sent.message == "GetLocalizedString" ? std::string("Open <Starloom> & see") : std::string();
  };
  client().sendSelfUpdatedNotificationToZolm(false);

  const FakeHost::Sent localize = only("GetLocalizedString");
  EXPECT_THAT(localize.xmlData, XmlAt("/localize/key", "$$$/TESSEL/goStarloomApp"));
  const FakeHost::Sent sent = only("tessel.notifications");
  EXPECT_EQ(sent.targetID, "PellamClient_CoreExt");
  EXPECT_EQ(sent.targetVersion, "1.0");
  EXPECT_EQ(sent.targetInstanceID, "own-instance") << "this send fills in the library's own instance";
  EXPECT_TRUE(sent.isAsync);
  const XmlReader message(sent.xmlData);
  EXPECT_EQ(message.name(), "ZolmMessage");
  EXPECT_EQ(message.text("@action"), "PostNotification");
  EXPECT_EQ(message.text("notification/type"), "APPS_NOTIFICATIONS");
  EXPECT_EQ(message.text("notification/sub-type"), "UPDATE_INSTALL_NOTIFICATIONS");
  EXPECT_EQ(message.text("notification/source-context"), "ZETCONTAINER");
  EXPECT_THAT(message.text("notification/payload"), SameXml(R"(<product><productName>Starloom</productName>
      <isSelfUpdate>true</isSelfUpdate><isAutoUpdate>false</isAutoUpdate><iconInfo iconId="TESSEL"/>
      <ProdInfoURL>Open &lt;Starloom&gt; &amp; see</ProdInfoURL></product>)"));
}

TEST_F(CorvaneClientTest, TerminatingAProcessAsksItToQuitThenKillsItWhenThereIsNoTimeToWait) {
  const std::string probe = sandbox.install("process-probe", "usr/local/bin/companion-probe");
  ::chmod(probe.c_str(), 0755);
  unsigned long error = 0;
  unsigned long exitCode = 0;
  ASSERT_TRUE(TamselUtils::ProcessUtils::LaunchProcess(probe, {"sleep"}, error, false, exitCode, false));
  const auto running = [] { return TamselUtils::ProcessUtils::GetUserProcessInstancesCount("companion-probe", false); };
  ASSERT_TRUE(eventually([&] { return running() == 1; }));

  client().terminateApplicationWithId("Pelto", "companion-probe", "peltoprocess.TerminateServiceRequest", 0);

  const FakeHost::Sent quit = only("peltoprocess.TerminateServiceRequest");
  EXPECT_EQ(quit.targetID, "Pelto");
  EXPECT_TRUE(quit.isAsync);
  EXPECT_EQ(XmlReader(quit.xmlData).name(), "request");
  EXPECT_THAT(quit.xmlData, XmlAt("/request/type", "peltoprocess.TerminateServiceRequest"));
  EXPECT_TRUE(eventually([&] { return running() == 0; }));
}
