#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "commandcentre/CorvaneClient.h"
#include "commandcentre/ProcessManager.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "signin/PallotLibHelper.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"
#include "ui/TrayNotificationData.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using M = SignInStateMachine;

const char* const kCommandLine =
    "<CommandLineArguments><appletID>ZetHearth_core</appletID><appletVersion>1.0</appletVersion>"
    "<appletInstanceID>own-instance</appletInstanceID></CommandLineArguments>";
constexpr const char* kToken = "access-token-5e2b";

MessageObject fromBroker(const std::string& name, const std::string& payload, const std::string& source = "TIDEWELL",
                         const std::string& version = "1.0") {
  MessageObject message;
  message.message = name;
  message.xmlData = payload;
  message.sourceID = source;
  message.sourceVersion = version;
  message.sourceInstanceID = "7";
  return message;
}

std::string withStatus(const std::string& status) {
  return XmlBuilder("message").add("status", status).add("type", "sync.out.response.app.ping").str();
}

/// Counts the relaunches the watchdog asks for.
struct CountingHandler : IProcessHandlerInterface {
  void OnProcessPingMiss() override {}
  void OnProcessPingMissThresholdReached() override {}
  void OnProcessLaunched() override {}
  bool terminateApplication() override { return ++relaunches > 0; }
  bool isProcessAlreadyRunning() override { return false; }
  int relaunches = 0;
};

}  // namespace

class BrokerHandlersTest : public RootTest {
protected:
  BrokerHandlersTest() {
    context().getExternalGateway()->registerHost(&host.structure);
    std::string commandLine = kCommandLine;
    context().getExternalGateway()->initialize(commandLine);
  }
  ~BrokerHandlersTest() override {
    ProcessManager::GetInstance()->unregisterProcess(FILE_SYNC_PING);
    SelfUpdateStateMachine::getInstance()->m_currentState = SU_EXIT_STATE;
    ApplicationContext::DestroyInstance();
  }

  static ApplicationContext& context() { return *ApplicationContext::GetInstance(); }
  static CorvaneClient& client() { return *context().getCorvaneClient(); }
  static M& machine() { return *context().getSignInStateMachineObj(); }

  void deliver(const MessageObject& message) { client().handleCorvaneIncomingMessage(message); }

  /// A signed-in user with a token that is still valid.
  void signIn() {
    const std::string profileJson = std::string(R"({"userId":"U1@norvu.test","email":"a@example.test",)") +
                                    R"("displayName":"A","access_token":")" + kToken + R"(","expires_in":86400000})";
    machine().changeState(M::FETCHING_ACCESS_TOKEN, M::AUTHORISE_USER_WORKFLOW, M::TOLLAN_ERROR_NONE);
    context().getPallotLibHelperObj()->getTollanProfile(false);
    machine().handlePallotWCallback(XmlBuilder("response")
                                        .add("id", host.identityRequestId("GetTollanProfile"))
                                        .add("api", "GetTollanProfile")
                                        .add("status", "success")
                                        .add(XmlBuilder("data").add("profileData", profileJson))
                                        .str());
    ASSERT_TRUE(context().isAccessTokenValid());
    ASSERT_EQ(machine().getCurrentSignInState(), M::SIGNED_IN_STATE);
  }

  /// The one broker delivery of that name.
  FakeHost::Sent brokerSent(const std::string& name) const {
    const auto sent = host.sent(name);
    EXPECT_EQ(sent.size(), 1U) << name;
    return sent.empty() ? FakeHost::Sent{} : sent[0];
  }

  std::vector<TrayNotificationData> trayShown() const {
    std::vector<TrayNotificationData> shown;
    for (const FakeHost::Sent& sent : host.sent("ShowTrayNotification")) shown.emplace_back(sent.xmlData);
    return shown;
  }

  FakeHost host;
};

TEST_F(BrokerHandlersTest, OnlyAPingAnswerThatSaysSuccessResetsTheWatchdogAndTheFirstOwesTheSignIn) {
  CountingHandler handler;
  ProcessManager& watchdog = *ProcessManager::GetInstance();
  watchdog.registerProcess("no-such-process", "TIDEWELL", "sync.in.request.app.ping", 5000, 1, 128, true, &handler,
                           FILE_SYNC_PING);
  counterItem item(1, 5000, &ProcessManager::HandlePeriodicPing, FILE_SYNC_PING, true, true);
  for (const auto& [payload, resets] : {std::pair{withStatus("success"), true},
                                        {withStatus("Success"), false},
                                        {"<message><type>x</type></message>", false},
                                        {"not xml", false}}) {
    context().m_firstTidewellPingPending = true;
    ProcessManager::HandlePeriodicPing(item);  // one ping out, which this answer answers or not
    const int before = handler.relaunches;
    deliver(fromBroker("tessel.app.PingResponse", payload));
    ProcessManager::HandlePeriodicPing(item);
    EXPECT_EQ(handler.relaunches == before, resets) << payload;
    EXPECT_EQ(context().m_firstTidewellPingPending.load(), !resets) << payload;
    watchdog.pingResponse(FILE_SYNC_PING);
  }
  // The file-sync process's own name for the answer reaches the same handler.
  ProcessManager::HandlePeriodicPing(item);
  deliver(fromBroker("sync.out.response.app.ping", withStatus("success")));
  const int before = handler.relaunches;
  ProcessManager::HandlePeriodicPing(item);
  EXPECT_EQ(handler.relaunches, before);
  deliver(fromBroker("SYNC.OUT.RESPONSE.APP.PING", withStatus("success")));
  ProcessManager::HandlePeriodicPing(item);
  EXPECT_EQ(handler.relaunches, before + 1) << "names are matched exactly";
}

TEST_F(BrokerHandlersTest, AQuitAnswerRecordsWhetherTheProcessAgreedToQuit) {
  for (const auto& [payload, before, after] : {std::tuple{withStatus("success"), false, true},
                                               {withStatus("failure"), true, false},
                                               {"<message/>", true, false},
                                               {"not xml", true, true},
                                               {"not xml", false, false}}) {
    context().setTidewellQuitAckReceivedStatus(before);
    deliver(fromBroker("sync.out.response.app.shutdown", payload));
    EXPECT_EQ(context().m_tidewellQuitAckReceived.load(), after) << payload;
  }
  deliver(fromBroker("sync.out.response.auth.revoke", ""));
  EXPECT_TRUE(machine().getTidewellSignOutAckReceivedStatus());
}

TEST_F(BrokerHandlersTest, TokenFailuresOfOneSenderAreThrottledByItsBackoff) {
  signIn();
  context().m_performExponentialBackoff = true;
  context().m_maxLockoutInSec = 4;
  const auto report = [&](const std::string& version) {
    host.clear();
    deliver(fromBroker("sync.out.broadcast.auth.failed", "<message/>", "TIDEWELL", version));
    const bool asked = machine().getCurrentSignInState() == M::FETCHING_ACCESS_TOKEN ||
                       machine().getCurrentSignInWorkflow() == M::AUTHORISE_USER_WORKFLOW;
    machine().changeState(M::SIGNED_IN_STATE, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
    return asked;
  };
  // Seconds since the first report, and whether each is acted on: the lockout doubles with each allowed report.
  int now = 0;
  for (const auto& [at, allowed] : {std::pair{0, true}, {1, false}, {2, true}, {4, false}, {5, true}}) {
    os::Clock::advance(std::chrono::seconds(at - now));
    now = at;
    EXPECT_EQ(report("1.0"), allowed) << "at " << at << " s";
  }
  EXPECT_TRUE(report("2.0")) << "another version is another sender";

  // While a token is being fetched the report is dropped before the back-off sees it.
  machine().changeState(M::FETCHING_ACCESS_TOKEN, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  deliver(fromBroker("sync.out.broadcast.auth.failed", "<message/>", "PELTO", "1.0"));
  EXPECT_FALSE(context().m_backoffDataMap.contains("PELTO1.0"));
}

TEST_F(BrokerHandlersTest, WithoutTheBackoffEveryTokenFailureAsksForAToken) {
  signIn();
  for (int i = 0; i < 2; ++i) {
    deliver(fromBroker("sync.out.broadcast.auth.failed", "<message/>"));
    EXPECT_EQ(machine().getCurrentSignInWorkflow(), M::AUTHORISE_USER_WORKFLOW);
    machine().changeState(M::SIGNED_IN_STATE, M::IDLE_SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
  }
  EXPECT_TRUE(context().m_backoffDataMap.empty());
  EXPECT_TRUE(log.contains("Not performing any Exponential Backoff."));
}

TEST_F(BrokerHandlersTest, AModalDialogElsewhereHoldsTheSelfUpdateAndShowsTheWaitingScrim) {
  host.reply = [](const FakeHost::Sent& sent) {
    return sent.message == "GetLocalizedString" ? std::string("Waiting for you") : std::string();
  };
  const auto scrims = [&] {
    std::vector<std::string> seen;
    for (const auto& sent : host.sent("ShowAlert")) {
      const XmlReader alert(sent.xmlData);
      seen.push_back(alert.text("/AlertData/visibilityState") + ":" + alert.text("/AlertData/alertText") + ":" +
                     alert.text("/AlertData/showIcon"));
    }
    return seen;
  };
  deliver(fromBroker("tessel.app.ModalStarted", ""));
  EXPECT_FALSE(context().m_modalIdle.load());
  EXPECT_THAT(brokerSent("GetLocalizedString").xmlData, XmlAt("/localize/key", "$$$/TESSEL/waitingUserInput"));
  EXPECT_THAT(scrims(), ElementsAre("modal:Waiting for you:true"));
  deliver(fromBroker("tessel.app.ModalFinished", ""));
  EXPECT_TRUE(context().m_modalIdle.load());
  EXPECT_THAT(scrims(), ElementsAre("modal:Waiting for you:true", "hide_modal::false"));
}

TEST_F(BrokerHandlersTest, AFileSyncNotificationShowsKeysOrLabelsAndCarriesItsContext) {
  const std::string request =
      XmlBuilder("request")
          .add("requestid", "r-1")
          .add("context", "ctx")
          .add(XmlBuilder("title").add("key", "$$$/T").add("label", "Title").add("translatable", "true"))
          .add(XmlBuilder("message")
                   .add("key", "$$$/M")
                   .add("label", "Message")
                   .add("translatable", "1")
                   .add(XmlBuilder("replacements")
                            .add("replacement", "a")
                            .add("replacement", "b")
                            .add("replacement", "c")))
          .str();
  deliver(fromBroker("tessel.app.ShowErrorNotificationRequest", request));
  const auto shown = trayShown();
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_EQ(shown[0].iconType, TrayNotificationData::error);
  EXPECT_EQ(shown[0].title, "Title") << "only \"1\" makes the title a key";
  EXPECT_EQ(shown[0].message, "$$$/M");
  EXPECT_EQ(shown[0].onActionMessage, "sendNotificationResponse");
  EXPECT_EQ(shown[0].receiver.id, "ZetHearth_core");
  EXPECT_THAT(shown[0].context, SameXml("<notificationContext><translateTitle>0</translateTitle>"
                                        "<titleLabel>Title</titleLabel><translateMessage>1</translateMessage>"
                                        "<messageLabel>Message</messageLabel><requestid>r-1</requestid>"
                                        "<requestContext>ctx</requestContext><notificationType>error"
                                        "</notificationType><messageValues><value>a</value><value>b</value>"
                                        "<value>c</value></messageValues></notificationContext>"));

  // The user's click comes back with the context, and the file-sync process gets its answer.
  host.clear();
  deliver(fromBroker("sendNotificationResponse", shown[0].context, "TrayNotificationManager_CoreExt"));
  const FakeHost::Sent answer = brokerSent("tidewell.app.ShowErrorNotificationResponse");
  EXPECT_EQ(answer.targetID, "TIDEWELL");
  EXPECT_THAT(answer.xmlData, SameXml("<response><status>success</status>"
                                      "<type>tidewell.app.ShowErrorNotificationResponse</type>"
                                      "<requestid>r-1</requestid><context>ctx</context></response>"));
  host.clear();
  deliver(fromBroker("sendNotificationResponse",
                     "<notificationContext><notificationType>other</notificationType>"
                     "</notificationContext>"));
  EXPECT_THAT(host.sent(), IsEmpty()) << "a type of its own is never answered";
}

TEST_F(BrokerHandlersTest, InformationNotificationsFollowTheUsersChoiceAndASelfUpdateScreenHidesThem) {
  const std::string request = "<request><title><label>T</label></title><message><label>M</label></message></request>";
  std::string choice = "0";
  host.reply = [&](const FakeHost::Sent& sent) { return sent.message == "GetValue" ? choice : std::string(); };
  deliver(fromBroker("tessel.app.ShowInfoNotificationRequest", request));
  EXPECT_THAT(trayShown(), IsEmpty());
  choice = "1";
  deliver(fromBroker("tessel.app.ShowInfoNotificationRequest", request));
  ASSERT_EQ(trayShown().size(), 1U);
  EXPECT_EQ(trayShown()[0].iconType, TrayNotificationData::info);
  EXPECT_THAT(trayShown()[0].context, XmlAt("//messageValues", ""));

  for (const auto& [state, shown] : {std::pair{SU_LAUNCH_UI_STATE, true},
                                     {SU_CREATE_UPDATE_SCREEN_STATE, false},
                                     {SU_UPDATE_RUNNING_STATE, false}}) {
    SelfUpdateStateMachine::getInstance()->m_currentState = state;
    host.clear();
    deliver(fromBroker("tessel.app.ShowErrorNotificationRequest", request));
    deliver(fromBroker("tessel.app.ShowNotificationRequest", request, "APP"));
    EXPECT_EQ(trayShown().size(), shown ? 2U : 0U) << state;
  }
}

TEST_F(BrokerHandlersTest, AnotherAppsNotificationIsAnsweredToThatAppUnderItsOwnName) {
  for (const auto& [flag, required] : {std::pair{"TRUE", true}, {"true", true}, {"yes", false}, {"", false}}) {
    host.clear();
    deliver(fromBroker("tessel.app.ShowNotificationRequest",
                       XmlBuilder("request").add("activityRequired", flag).add("title", "T").str(), "APP"));
    ASSERT_EQ(trayShown().size(), 1U);
    EXPECT_EQ(trayShown()[0].activityRequired, required) << flag;
  }
  host.clear();
  deliver(fromBroker("tessel.app.ShowNotificationRequest", "not xml", "APP"));
  EXPECT_THAT(trayShown(), IsEmpty()) << "a request that does not parse shows nothing";
  host.clear();
  deliver(fromBroker("tessel.app.ShowNotificationRequest",
                     XmlBuilder("request")
                         .add("requestid", "r-9")
                         .add("context", "<mine/>")
                         .add("ackNamespace", "app.notification.ack")
                         .add("title", "T")
                         .add("message", "M")
                         .str(),
                     "APP", "3.1"));
  const TrayNotificationData shown = trayShown().at(0);
  EXPECT_EQ(shown.onActionMessage, "sendExternalNotificationResponse");
  EXPECT_EQ(shown.title + "/" + shown.message, "T/M");
  EXPECT_THAT(shown.context, XmlAt("/notificationContext/translateTitle", "0"));

  // The answer is set off by the tray extension, and still reaches the app that asked.
  host.clear();
  deliver(fromBroker("sendExternalNotificationResponse", shown.context, "TrayNotificationManager_CoreExt"));
  const FakeHost::Sent answer = brokerSent("app.notification.ack");
  EXPECT_EQ(answer.targetType, "CmdCtr");
  EXPECT_EQ(answer.targetID + " " + answer.targetVersion, "APP 3.1");
  EXPECT_THAT(answer.xmlData, SameXml("<response><status>success</status><requestid>r-9</requestid>"
                                      "<context>&lt;mine/&gt;</context></response>"));

  host.clear();
  deliver(fromBroker("sendExternalNotificationResponse",
                     "<notificationContext><requestContext>not xml"
                     "</requestContext></notificationContext>"));
  EXPECT_THAT(host.sent(), IsEmpty());
  EXPECT_TRUE(log.contains("<ackNamespace> tag is missing"));
}

TEST_F(BrokerHandlersTest, ReleaseNotesClickBringsTheWindowForward) {
  deliver(fromBroker("tessel.files.testReleaseNotes",
                     "<request><title><key>$$$/RN</key><translatable>1</translatable></title></request>"));
  ASSERT_EQ(trayShown().size(), 1U);
  EXPECT_EQ(trayShown()[0].title, "$$$/RN");
  EXPECT_EQ(trayShown()[0].onActionMessage, "sendUpdateNotificationResponse");
  EXPECT_THAT(trayShown()[0].context, XmlAt("/notificationContext/translateTitle", "1"));

  deliver(fromBroker("tessel.files.testReleaseNotes", "not xml"));
  ASSERT_EQ(trayShown().size(), 2U) << "an empty notification all the same";
  EXPECT_EQ(trayShown()[1].title, "");

  deliver(fromBroker("sendUpdateNotificationResponse", trayShown()[0].context, "TrayNotificationManager_CoreExt"));
  EXPECT_EQ(host.sent("ShowContainerWindow").size(), 1U);
}

TEST_F(BrokerHandlersTest, AConfigurationValueGoesToTheFileSyncProcessAndToTheBroker) {
  const std::string config =
      sandbox.writeFile("config.xml",
                        "<ZetConfig><config><namespace name=\"tessel.container\"><property name=\"debugTidewell\">1"
                        "</property></namespace></config></ZetConfig>");
  host.reply = [config](const FakeHost::Sent& sent) {
    return sent.message == "GetLocalConfigXmlPath" ? XmlBuilder("result").add("output", config).str() : "";
  };
  const auto ask = [&](const std::string& key, const std::string& answerName) {
    host.clear();
    deliver(fromBroker("tessel.app.GetConfigParamRequest",
                       XmlBuilder("request")
                           .add("requestid", "q-1")
                           .add("namespace", "tessel.container")
                           .add("key", key)
                           .addUnlessEmpty("responseMessageName", answerName)
                           .str(),
                       "APP"));
  };
  ask("debugTidewell", "app.config.answer");
  const auto answers = host.sent("app.config.answer");
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[0].targetID, "TIDEWELL") << "whoever asked";
  EXPECT_EQ(answers[1].targetID, "");
  EXPECT_THAT(answers[0].xmlData, SameXml("<response><type>app.config.answer</type><requestid>q-1</requestid>"
                                          "<value>1</value></response>"));
  ask("missing", "app.config.answer");
  EXPECT_THAT(host.sent("app.config.answer").at(0).xmlData, XmlAt("/response/value", ""));
  ask("debugTidewell", "");
  EXPECT_THAT(host.sent("").size(), 0U) << "no answer without a name";
}

TEST_F(BrokerHandlersTest, FeatureDataIsAnsweredOnlyToASignedInUserAndOnlyForARequestWithAnId) {
  context().m_userContextXml.set(
      "<feature-response><feature-entry id=\"com.norvu.a.one\"><state>true</state></feature-entry>"
      "<feature-entry id=\"com.norvu.b.two\"/><feature-entry id=\"com.norvu.a.three\"/></feature-response>");
  const auto answer = [&](const std::string& name, const std::string& payload) {
    host.clear();
    deliver(fromBroker(name, payload, "APP", "2.0"));
    const auto sent = host.sent();
    return sent.size() == 1 ? sent[0] : FakeHost::Sent{};
  };
  const std::string byDomain = "tessel.in.request.GetFeatureDataByDomain";
  const std::string byID = "tessel.in.request.GetFeatureDataByID";

  FakeHost::Sent signedOut = answer(byDomain, "<message><request-id>d-1</request-id><domain>x</domain></message>");
  EXPECT_EQ(signedOut.message, "tessel.out.response.GetFeatureDataByDomain");
  EXPECT_EQ(signedOut.targetID + " " + signedOut.targetVersion, "APP 2.0");
  EXPECT_THAT(signedOut.xmlData, SameXml("<message><request-id>d-1</request-id><status>failure</status>"
                                         "<error id=\"SignInPending\" msg=\"User is not signed in\"/></message>"));

  signIn();
  context().m_lastContextFetchTime = 1700000000;
  EXPECT_THAT(answer(byDomain, "<message><request-id>d-2</request-id><domain>com.norvu.a</domain></message>").xmlData,
              SameXml("<message><request-id>d-2</request-id><status>success</status>"
                      "<lastUpdatedTime>1700000000</lastUpdatedTime><features>"
                      "<feature-entry id=\"com.norvu.a.one\"><state>true</state></feature-entry>"
                      "<feature-entry id=\"com.norvu.a.three\"/></features></message>"));
  EXPECT_THAT(answer(byDomain, "<message><request-id>d-3</request-id></message>").xmlData,
              SameXml("<message><request-id>d-3</request-id><status>success</status>"
                      "<lastUpdatedTime>1700000000</lastUpdatedTime></message>"));
  EXPECT_THAT(answer(byDomain, "<message><request-id/><domain>none</domain></message>").xmlData,
              SameXml("<message><request-id/><status>success</status><lastUpdatedTime>1700000000</lastUpdatedTime>"
                      "<features/></message>"))
      << "an empty id is still an id";
  EXPECT_THAT(answer(byID,
                     "<message><request-id>i-1</request-id><features><id>com.norvu.a.three</id><id>nothing</id>"
                     "<id>com.norvu.b.two</id></features></message>")
                  .xmlData,
              SameXml("<message><request-id>i-1</request-id><status>success</status>"
                      "<lastUpdatedTime>1700000000</lastUpdatedTime><features>"
                      "<feature-entry id=\"com.norvu.a.three\"/><feature-entry id=\"com.norvu.b.two\"/>"
                      "</features></message>"));
  EXPECT_THAT(answer(byID, "<message><request-id>i-2</request-id></message>").xmlData,
              SameXml("<message><request-id>i-2</request-id><status>success</status>"
                      "<lastUpdatedTime>1700000000</lastUpdatedTime><features/></message>"));

  for (const auto& [name, payload] :
       {std::pair{byDomain, std::string("<message><domain>x</domain></message>")}, {byID, std::string("not xml")}}) {
    host.clear();
    deliver(fromBroker(name, payload));
    EXPECT_THAT(host.sent(), IsEmpty()) << payload;
  }
}

TEST_F(BrokerHandlersTest, AProxyPromptIsConfirmedToTheFileSyncProcessAndOpensTheDialogForItsInitiator) {
  deliver(
      fromBroker("tessel.app.PromptProxySettingsRequest", "<message><requestid>r1</requestid></message>", "A", "2.0"));
  const FakeHost::Sent confirmation = brokerSent("tessel.app.PromptProxySettingsRequest");
  EXPECT_EQ(confirmation.targetID, "TIDEWELL");
  EXPECT_THAT(confirmation.xmlData, XmlAt("/response/status", "success"));
  EXPECT_THAT(confirmation.xmlData, XmlAt("/response/requestid", "r1"));
  const FakeHost::Sent dialog = brokerSent("ShowProxyDialog");
  EXPECT_EQ(dialog.targetID, "YarrowContainer_JS");
  EXPECT_THAT(dialog.xmlData, SameXml("<initiatorContext><sourceID>A</sourceID><sourceInstanceID>7</sourceInstanceID>"
                                      "<sourceVersion>2.0</sourceVersion><requestID>r1</requestID>"
                                      "</initiatorContext>"));
  EXPECT_EQ(childNames(dialog.xmlData),
            (std::vector<std::string>{"sourceID", "sourceInstanceID", "sourceVersion", "requestID"}));
  host.clear();
  deliver(fromBroker("sync.out.broadcast.proxy.failed", "not xml"));
  EXPECT_THAT(host.sent("tessel.app.PromptProxySettingsRequest"), IsEmpty());
  EXPECT_THAT(brokerSent("ShowProxyDialog").xmlData, XmlAt("/initiatorContext/requestID", ""));
}

TEST_F(BrokerHandlersTest, TheProxyCredentialsGoOnlyToTheAskerAndAreNotLoggedByTheHost) {
  context().setProxyCrendentials("proxy-user", "proxy-secret");
  for (const auto& [source, name] : {std::pair{"TIDEWELL", "tidewell.app.ProxySettingsResponse"},
                                     {"tidewell", "tessel.app.ProxySettingsResponse"},
                                     {"APP", "tessel.app.ProxySettingsResponse"}}) {
    host.clear();
    deliver(
        fromBroker("tessel.app.ProxySettingsRequest", "<message><requestid>p-1</requestid></message>", source, "4.0"));
    const FakeHost::Sent answer = brokerSent(name);
    EXPECT_EQ(answer.targetID, source);
    EXPECT_EQ(answer.targetVersion, std::string(source) == "TIDEWELL" ? "" : "4.0");
    EXPECT_FALSE(answer.enableLog);
    EXPECT_THAT(answer.xmlData, XmlAt("/response/requestid", "p-1"));
    EXPECT_THAT(answer.xmlData, XmlAt("/response/preferences/proxypassword", "proxy-secret"));
  }
  context().setProxyCrendentials("", "");
  host.clear();
  deliver(fromBroker("tessel.app.ProxySettingsRequest", "not xml", "APP"));
  const std::string empty = brokerSent("tessel.app.ProxySettingsResponse").xmlData;
  EXPECT_THAT(empty, XmlAt("/response/preferences/proxyuser", ""));
  EXPECT_EQ(XmlReader(empty).text("/response/requestid").size(), 36U) << "a new request id";
  EXPECT_FALSE(log.contains("proxy-secret"));
}
