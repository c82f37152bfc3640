#include <sys/stat.h>

#include <cstdint>
#include <fstream>

#include "commandcentre/TidewellHandler.h"
#include "core/ApplicationContext.h"
#include "core/CounterUtil.h"
#include "core/ExternalGateway.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "core/workflows/ComponentCalls.h"
#include "core/workflows/InitStats.h"
#include "core/workflows/LoadWorkflow.h"
#include "core/workflows/PeriodicRefresh.h"
#include "core/workflows/SignInCompletion.h"
#include "core/workflows/SignOutWorkflow.h"
#include "core/workflows/StartupWorkflow.h"
#include "include/hearthcore.h"
#include "platform/files/FileUtils.h"
#include "platform/threads/NativeCriticalSection.h"
#include "platform/threads/NativeThread.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "standins/host/IdentityExtension.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"
#include "ui/ErrorDialogManager.h"
#include "ui/NotificationIconData.h"

namespace {

using testing::ElementsAre;
using workflowcalls::SIGN_IN_WORKFLOW;
using workflowcalls::SIGN_OUT_WORKFLOW;

constexpr const char* kEvent = "tessel.analytics.solk.sendEvent";
constexpr const char* kIngest = "tessel.analytics.ingest.sendEvent";

class WorkflowsTest : public RootTest {
protected:
  WorkflowsTest() { makeContext(); }
  ~WorkflowsTest() override { ApplicationContext::DestroyInstance(); }

  ApplicationContext& makeContext() {
    ApplicationContext::DestroyInstance();
    ApplicationContext* context = ApplicationContext::GetInstance();
    host.serve(*context->getExternalGateway());
    return *context;
  }

  static ApplicationContext& context() { return *ApplicationContext::GetInstance(); }

  /// The names of the messages sent, in order, leaving out the preference and configuration requests.
  std::vector<std::string> names() const {
    std::vector<std::string> seen;
    for (const FakeHost::Sent& sent : host.sent()) {
      if (sent.targetID != "ZetPrefs_CoreExt") seen.push_back(sent.message);
    }
    return seen;
  }

  /// The named parameters of an analytics form.
  static std::map<std::string, std::string> params(const FakeHost::Sent& sent) {
    std::map<std::string, std::string> values;
    const XmlReader form(sent.xmlData);
    for (const XmlNode& param : form.nodes("/event/eventParamData/eventParam"))
      values[param.text("@name")] = param.text();
    return values;
  }

  /// A local configuration holding `properties` of "tessel.container", handed out on request.
  void configure(const std::string& properties) {
    const std::string path = sandbox.root() + "/config.xml";
    std::ofstream(path) << "<ZetConfig><config><namespace name=\"tessel.container\">" << properties
                        << "</namespace></config></ZetConfig>";
    host.reply = [path](const FakeHost::Sent& sent) {
      return sent.message == "GetLocalConfigXmlPath" ? XmlBuilder("result").add("output", path).str() : "";
    };
  }

  static std::string utilitiesPath(const std::string& relative) {
    std::string path;
    TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kStarloomUtilities, path);
    TamselUtils::FileUtils::AppendPath(path, relative);
    return path;
  }

  /// A user whose access token is valid for a day, signed in through the machine's own road.
  static void signInWithAValidToken() {
    using M = SignInStateMachine;
    context().getUserProfile()->setField(&UserProfileData::m_accessToken, "token");
    context().getUserProfile()->m_expiresIn = 86400;
    M& machine = *context().getSignInStateMachineObj();
    machine.changeState(M::FETCHING_ACCESS_TOKEN, M::SIGN_IN_WORKFLOW, M::TOLLAN_ERROR_NONE);
    machine.handleSuccessfulSigninViaOrrinServiceOrTollanLib();
  }

  static std::string handle(const char* name, const std::string& xml = "") {
    MessageObject message;
    message.message = name;
    message.xmlData = xml;
    return context().getMessageHandler()->handle(message);
  }

  FakeHost host;
};

TEST_F(WorkflowsTest, IntervalsAndTheEnvironmentComeFromTheLocalConfigurationWhenUsable) {
  struct Row {
    const char* properties;
    std::uint64_t panelRefresh;
    const char* environment;
  };
  for (const Row& row : {Row{R"(<property name="refreshInterval">600000</property>)", 600000, "PROD"},
                         Row{R"(<property name="refreshInterval">0x927C0</property>)", 600000, "PROD"},
                         Row{R"(<property name="refreshInterval">5000000000</property>)", 5000000000, "PROD"},
                         Row{R"(<property name="refreshInterval">soon</property>)", 1800000, "PROD"},
                         Row{R"(<property name="refreshInterval">0</property>)", 1800000, "PROD"},
                         Row{R"(<property name="refreshInterval"></property>)", 1800000, "PROD"},
                         Row{R"(<property name="TOLLAN_ENV">STG</property>)", 1800000, "STG"},
                         Row{R"(<property name="TOLLAN_ENV"></property>)", 1800000, "PROD"}}) {
    timeBwTwoPanelRefreshMessages = 1800000;
    configure(row.properties);
    readRefreshIntervals(makeContext());
    EXPECT_EQ(timeBwTwoPanelRefreshMessages, row.panelRefresh) << row.properties;
    EXPECT_EQ(getTollanEnvPreference(), row.environment) << row.properties;
  }
  timeBwTwoPanelRefreshMessages = 1800000;
}

TEST_F(WorkflowsTest, TheDailyAnalyticsSignalReportsAndAsksForTheStatistics) {
  counterItem item(0, timeBwTwoRefreshIntervals, periodicSignalHandler, REFRESH_ANALYTICS, true, true);
  periodicSignalHandler(item);
  EXPECT_THAT(names(), ElementsAre(kEvent, kIngest, kIngest, "SendInitStats", "PeriodicRefresh24Hr"));
  const auto sent = host.sent();
  EXPECT_EQ(params(host.sent(kEvent)[0])["type"], "24hr_Refresh");
  EXPECT_EQ(params(host.sent(kIngest)[1])["event.value"], "24");
  const FakeHost::Sent stats = host.sent("SendInitStats")[0];
  EXPECT_EQ(stats.targetID, "ZetHearth_core");
  EXPECT_TRUE(stats.isAsync);
  EXPECT_EQ(XmlReader(stats.xmlData).text("/source"), "24Hr");
  const FakeHost::Sent core = host.sent("PeriodicRefresh24Hr")[0];
  EXPECT_EQ(core.targetType, "Core");
  EXPECT_TRUE(core.isAsync);
  EXPECT_EQ(item.retryTime, 0);
}

TEST_F(WorkflowsTest, TheDailyAnalyticsSignalRepeatsTheUpdateNoticeWhileAnUpdateWaitsForTheUser) {
  SelfUpdateStateMachine& selfUpdate = *context().getSelfUpdateStateMachineObj();
  for (const auto& [state, notices] : {std::pair{SU_EXIT_STATE, 0U},
                                       {SU_CHECK_FOR_UPDATE_STATE, 0U},
                                       {SU_UPDATE_AVAILABLE_STATE, 1U},
                                       {SU_WAIT_FOR_USER_STATE, 1U},
                                       {SU_CANCELLED_RETRIABLE_STATE, 1U},
                                       {SU_START_UPDATE_STATE, 0U}}) {
    host.clear();
    selfUpdate.changeState(state, SU_WORKFLOW_DEFAULT);
    counterItem item(0, timeBwTwoRefreshIntervals, periodicSignalHandler, REFRESH_ANALYTICS, true, true);
    periodicSignalHandler(item);
    EXPECT_EQ(host.sent("ShowTrayNotification").size(), notices) << state;
    EXPECT_EQ(host.sent("PeriodicRefresh24Hr").size(), 1U) << state;
  }
  selfUpdate.changeState(SU_EXIT_STATE, SU_WORKFLOW_DEFAULT);
}

TEST_F(WorkflowsTest, APanelRefreshLaunchesAnUpdateThatWasPutOff) {
  signInWithAValidToken();
  ASSERT_TRUE(context().isAccessTokenValid());
  context().m_modalIdle = false;  // the launched check is put off again at once, so the pass stays short

  for (const bool pending : {false, true}) {
    if (pending) context().m_selfUpdateChecked = true;  // a new context has put nothing off
    context().m_selfUpdateLaunchTime = 0;
    counterItem item(0, timeBwTwoPanelRefreshMessages, periodicSignalHandler, PANEL_AUTO_REFRESH, true, true);
    periodicSignalHandler(item);
    EXPECT_EQ(context().m_selfUpdateLaunchTime != 0, pending) << "launched only when an update was put off";
  }
  EXPECT_TRUE(log.contains("Self Update Workflow pending detected in periodicAutoRefresh."));
  context().m_modalIdle = true;
  context().m_selfUpdateChecked = false;
}

TEST_F(WorkflowsTest, SignalsThatCannotWorkRetryAfterTheShortInterval) {
  struct Row {
    periodicSignal signal;
    const char* onlineReply;
    bool retries;
  };
  for (const Row& row : {Row{USER_CONTEXT_FETCH, "true", true}, Row{PANEL_AUTO_REFRESH, "true", true},
                         Row{ACCESS_TOKEN_REFRESH, "false", true}, Row{ACCESS_TOKEN_REFRESH, "TRUE", true},
                         Row{ACCESS_TOKEN_REFRESH, "true", false}}) {
    host.clear();
    const std::string online = row.onlineReply;
    host.reply = [online](const FakeHost::Sent& sent) { return sent.message == "IsOnline" ? online : ""; };
    counterItem item(0, 5000, periodicSignalHandler, row.signal, true, true);
    const std::time_t before = libraryWallClock();
    periodicSignalHandler(item);
    if (row.retries) {
      EXPECT_GE(item.retryTime, before + peroidicRetryableInterval) << row.signal << row.onlineReply;
    } else {
      EXPECT_EQ(item.retryTime, 0) << row.signal;
    }
    for (const std::string& name : names()) {
      for (const char* work : {"PeriodicRefresh", "CFUComplete", "Start24HrWorkflow", "SetPersonGuid"}) {
        EXPECT_NE(name, work) << row.signal;
      }
    }
    // Offline, the no-network alert goes up instead.
    EXPECT_EQ(context().getErrorDialogManager()->isAnyScrimShown(), std::string(row.onlineReply) != "true")
        << row.signal << row.onlineReply;
    context().getErrorDialogManager()->dismissAllScrims();
    EXPECT_EQ(context().m_periodicRetryCounts.get()[USER_CONTEXT_FETCH], 0);
  }
}

TEST_F(WorkflowsTest, ADailyWorkflowThatKeepsFailingRetriesAfterHalfAnHourThenAnHourThenNoMore) {
  signInWithAValidToken();
  ASSERT_TRUE(context().isAccessTokenValid());
  os::Clock::setSpeed(100);  // the feature wait and the pause between the two version downloads

  // No service answers here: the user context and both version downloads fail on every pass.
  counterItem item(0, timeBwTwoContextFetchRefresh, periodicSignalHandler, USER_CONTEXT_FETCH, true, true);
  for (const auto& [retrySeconds, count] : {std::pair{1800, 1}, {3600, 2}, {0, 0}}) {
    item.retryTime = 0;
    const std::time_t before = libraryWallClock();
    periodicSignalHandler(item);
    if (retrySeconds == 0) {
      EXPECT_EQ(item.retryTime, 0) << "the third failure leaves the normal interval";
    } else {
      EXPECT_GE(item.retryTime, before + retrySeconds) << count;
      EXPECT_LE(item.retryTime, libraryWallClock() + retrySeconds) << count;
    }
    EXPECT_EQ(context().m_periodicRetryCounts.get()[USER_CONTEXT_FETCH], count);
    EXPECT_FALSE(context().m_contextFetchInProgress);
  }
  EXPECT_TRUE(log.contains("Failure occured in Fetching Application Xml second retry during 24Hr workflow"));
  EXPECT_TRUE(host.sent("Start24HrWorkflow").empty());
  EXPECT_TRUE(host.sent("CFUComplete").empty()) << "nobody asked for the check";
}

TEST_F(WorkflowsTest, TheStatisticsEventHasEveryFieldOnceAndNothingElse) {
  sendInitStatsIngestAnalytics({{"source", "launch"}, {"unknownStatistic", "x"}});
  ASSERT_EQ(host.sent(kIngest).size(), 1u);
  const auto fields = params(host.sent(kIngest)[0]);
  EXPECT_EQ(fields.size(), 15u);
  EXPECT_EQ(fields.at("yarrow.init_stats_source"), "launch");
  EXPECT_EQ(fields.at("yarrow.event_code"), "yarrow_init_stats");
  EXPECT_EQ(fields.at("yarrow.signin_state"), "");
  EXPECT_FALSE(fields.contains("unknownStatistic"));
}

TEST_F(WorkflowsTest, ThePersonGuidReachesTheExtensionAsTextWhateverItHolds) {
  host.reply = [](const FakeHost::Sent&) { return std::string("Error"); };
  EXPECT_TRUE(setPersonGuidInCoreExt("ZetPrefs_CoreExt", "g<1>&</pguid>"));
  const auto sent = host.sent("SetPersonGuid");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].targetType, "Applet");
  EXPECT_EQ(sent[0].targetID, "ZetPrefs_CoreExt");
  EXPECT_EQ(sent[0].targetVersion, "1.0");
  EXPECT_EQ(sent[0].sourceInstanceID, "own-1");
  EXPECT_FALSE(sent[0].isAsync);
  const XmlReader payload(sent[0].xmlData);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload.name(), "zetprefs");
  EXPECT_EQ(payload.text("/zetprefs/pguid"), "g<1>&</pguid>");
}

TEST_F(WorkflowsTest, EachSignedInUserHasOneDailyContextRefresh) {
  const auto contextFetch = timeBwTwoContextFetchRefresh;
  configure(R"(<property name="contextDataFetchInterval">600000</property>)");
  CounterUtil& timers = *context().getCounterUtil();
  onSignInWorkflowFinished(SIGN_IN_WORKFLOW);
  onSignInWorkflowFinished(SIGN_IN_WORKFLOW);  // a completed token retry, no sign-out between
  EXPECT_EQ(timers.size(), 1u);
  EXPECT_TRUE(timers.hasValidItem(USER_CONTEXT_FETCH));

  onSignInWorkflowFinished(SIGN_OUT_WORKFLOW);
  EXPECT_EQ(timers.size(), 1u);
  context().resetGlobalParams();
  EXPECT_FALSE(timers.hasValidItem(USER_CONTEXT_FETCH));
  onSignInWorkflowFinished(SIGN_IN_WORKFLOW);
  EXPECT_TRUE(timers.hasValidItem(USER_CONTEXT_FETCH));
  EXPECT_EQ(timeBwTwoContextFetchRefresh, 600000u);  // sign-in reads the setting itself, before registering
  timeBwTwoContextFetchRefresh = contextFetch;
}

TEST_F(WorkflowsTest, ACompletedSignInTellsTheUIAndPostsTheCommandLineToItself) {
  context().setCmdArgsXml("<CommandLineArguments><mode>x</mode></CommandLineArguments>");
  context().m_explicitSignOut = true;
  host.reply = [](const FakeHost::Sent& sent) {
    const XmlReader request(sent.xmlData);
    if (request.text("/request/api") != "GetProxyCredentials") return std::string();
    standins::IdentityExtension::Answer stored;
    stored.data = {{"proxyUser", "corp\\ann"}, {"proxyPass", "pw-2"}};
    return standins::IdentityExtension::answerXml(request.text("/request/id"), "GetProxyCredentials", stored);
  };
  EXPECT_EQ(onSignInWorkflowFinished(SIGN_IN_WORKFLOW), "true");
  const std::vector<std::string> sent = names();
  const auto at = [&](const std::string& name) { return std::find(sent.begin(), sent.end(), name) - sent.begin(); };
  EXPECT_LT(at("SetPersonGuid"), at("SigningIn"));
  EXPECT_LT(at("SigningIn"), at("DestroyTollanView"));
  EXPECT_LT(at("DestroyTollanView"), at("FinalizeSyncWorkflow"));
  EXPECT_LT(at("FinalizeSyncWorkflow"), at("ProcessCommandLine"));
  EXPECT_EQ(host.sent("SetPersonGuid").size(), 2u);
  EXPECT_EQ(host.sent("SetPersonGuid")[1].targetID, "Analytics_CoreExt");
  const FakeHost::Sent commandLine = host.sent("ProcessCommandLine").back();
  EXPECT_EQ(commandLine.targetID, "ZetHearth_core");
  EXPECT_TRUE(commandLine.isAsync);
  EXPECT_EQ(commandLine.xmlData, context().getCmdArgsXml());
  EXPECT_FALSE(context().m_explicitSignOut);
  EXPECT_NE(context().m_loadWorkflowTime, 0);
  EXPECT_NE(context().m_lastContextFetchTime, 0) << "the new user's context is fetched";
  // The proxy credentials that the identity extension keeps are taken up before the context is fetched with them.
  std::string user;
  std::string password;
  context().getProxyCrendentials(user, password);
  EXPECT_EQ(user + " " + password, "corp\\ann pw-2");
  EXPECT_TRUE(context().m_proxyCredentialsAvailable);
}

TEST_F(WorkflowsTest, TheSyncNoticesGoToAllComponentsAsynchronouslyAndFinalizeCarriesItsFieldsInOrder) {
  initializeSyncWorflows();
  const auto init = host.sent("InitSyncWorkflow");
  ASSERT_FALSE(init.empty());
  for (const auto& sent : init) EXPECT_TRUE(sent.isAsync) << sent.targetID;

  for (const bool freeze : {true, false}) {
    context().getTidewellHandler()->handleTidewellStartedUp();
    host.clear();
    finalizeSyncWorkflows("Waiting", "false", "", "7", "", freeze);
    // A frozen file-sync side must report its start-up again before it hears of a user.
    EXPECT_EQ(context().getTidewellHandler()->startedUp(), !freeze);
    const auto sent = host.sent("FinalizeSyncWorkflow");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].isAsync);
    std::vector<std::string> children;
    const XmlReader payload(sent[0].xmlData);
    for (const XmlNode& child : payload.children()) children.push_back(child.name() + "=" + child.text());
    EXPECT_THAT(children, ElementsAre("selfupdate=false", "eventType=Waiting", "errorType=", "errorCode=7",
                                      "progress=", freeze ? "freezepanel=true" : "freezepanel=false"));
  }
}

TEST_F(WorkflowsTest, SignOutReportsItsReasonAndForgetsTheUsersFeatureData) {
  for (const auto& [reason, text] : {std::pair{0, "Unknown"},
                                     {2, "Product_Signout"},
                                     {3, "Tollan_Error_Signout"},
                                     {5, "Automatic_Signout"},
                                     {6, ""}}) {
    SCOPED_TRACE(reason);
    host.clear();
    context().m_tarnbyFeatureData.set("<features/>");
    {
      const TamselUtils::AutoAcquireCriticalSection lock(context().m_panelNotificationIconsLock);
      context().m_panelNotificationIcons["Files_BL"].iconType = NotificationIconData::syncerror;
    }
    workflowcalls::setSignoutType(reason);
    EXPECT_EQ(onSignInWorkflowFinished(SIGN_OUT_WORKFLOW), "true");
    EXPECT_EQ(context().m_tarnbyFeatureData.get(), "");
    ASSERT_EQ(host.sent(kEvent).size(), 1u);
    const auto fields = params(host.sent(kEvent)[0]);
    EXPECT_EQ(fields.at("TESSEL_Signout_Reason"), text);
    // The reason is used up: a later sign-out that names none reports "Unknown".
    EXPECT_EQ(workflowcalls::signOutReason(), 0);
    {
      const TamselUtils::AutoAcquireCriticalSection lock(context().m_panelNotificationIconsLock);
      EXPECT_TRUE(context().m_panelNotificationIcons.empty());
    }
    const auto icons = host.sent("ChangeNotificationIcon");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].targetID, "ZetHearth_core");
    EXPECT_EQ(NotificationIconData(icons[0].xmlData).iconType, NotificationIconData::offline);
  }
  EXPECT_TRUE(log.contains("Inside: onSignOutWorkflow.."));
  EXPECT_FALSE(log.contains("LaunchRedirectionProcess"));
}

TEST_F(WorkflowsTest, TheRedirectionToolStartsWhenPresentAndBothFlagsAreClearedEitherWay) {
  context().m_applyStageRedirectionPending = true;
  context().m_revertStageRedirectionPending = true;
  LaunchRedirectionProcess();
  EXPECT_TRUE(log.contains("Redirection Folder is not present"));
  EXPECT_FALSE(context().m_applyStageRedirectionPending);
  EXPECT_FALSE(context().m_revertStageRedirectionPending);

  const std::string tool = utilitiesPath("/Redirection/Redirection");
  const std::string record = sandbox.root() + "/redirection-arguments";
  ASSERT_TRUE(TamselUtils::FileUtils::CreateDirectoryAtPathEx(tool.substr(0, tool.rfind('/'))));
  std::ofstream(tool) << "#!/bin/sh\necho \"$@\" > '" << record << "'\n";
  ::chmod(tool.c_str(), 0755);
  context().m_applyStageRedirectionPending = true;
  os::Clock::setSpeed(100);  // the launch looks for the tool's window for a while
  onSignInWorkflowFinished(SIGN_OUT_WORKFLOW);
  ASSERT_TRUE(eventually([&] { return std::ifstream(record).peek() != EOF; }));
  std::string arguments;
  std::getline(std::ifstream(record), arguments);
  EXPECT_EQ(arguments, "-h");
  EXPECT_FALSE(context().m_applyStageRedirectionPending);
  // The elevated start applies the redirection: no argument, and nobody waits for it to finish.
  const auto elevated = host.sent("ElevatedTaskRequest");
  ASSERT_EQ(elevated.size(), 1u);
  EXPECT_THAT(elevated[0].xmlData, SameXml("<message><action><actionType>createProcess</actionType><actionArgs>"
                                           "<execPath>" +
                                           tool +
                                           "</execPath><cmdArgs/>"
                                           "<waitForFinish>False</waitForFinish></actionArgs></action>"
                                           "<shouldShowPrompt>True</shouldShowPrompt><overrideSelfService/>"
                                           "<clientID>ZetHearth_core</clientID></message>"));
}

TEST_F(WorkflowsTest, TheTroubleshooterNeedsTheEfficiencyFeatureAndItsExecutable) {
  for (const bool enabled : {false, true}) {
    host.clear();
    context().m_enableEfficiency = enabled;
    EXPECT_EQ(handle("LaunchLumoTroubleShooter"), "true");
    const auto events = host.sent(kEvent);
    ASSERT_EQ(events.size(), 2u) << enabled;
    EXPECT_EQ(params(events[0]).at("status"), "SHORTCUT_LAUNCH_ATTEMPTED");
    EXPECT_EQ(params(events[1]).at("status"), "SHORTCUT_LAUNCH_FAILED");
    EXPECT_EQ(params(events[1]).at("errorReason"), enabled ? "EXE_NOT_FOUND" : "DOVAN_DISABLED");
  }
}

TEST_F(WorkflowsTest, AUILaunchHandsOverProxyCredentialsWithoutLoggingThem) {
  for (const auto& [user, password, sends] :
       {std::tuple{"", "", false}, {"proxy-user", "p&w<rd", true}, {"", "only-password", true}}) {
    host.clear();
    context().setProxyCrendentials(user, password);
    EXPECT_EQ(handle("UILaunchWorkflow", "<data><isJSOnlyLoadComplete>true</isJSOnlyLoadComplete></data>"), "");
    const auto sent = host.sent("SetProxyCredentials");
    ASSERT_EQ(sent.size(), sends ? 1u : 0u) << password;
    if (!sends) continue;
    EXPECT_FALSE(sent[0].enableLog);
    EXPECT_TRUE(sent[0].isAsync);
    EXPECT_EQ(sent[0].targetID, "YarrowContainer_Native");
    EXPECT_EQ(XmlReader(sent[0].xmlData).text("/data/password"), password);
  }
  EXPECT_TRUE(context().m_uiLaunched);

  host.clear();
  context().m_forceQuit = true;
  EXPECT_EQ(handle("UILaunchWorkflow"), "Quit");
  EXPECT_TRUE(host.sent().empty());
}

TEST_F(WorkflowsTest, AUILaunchInTheProxyErrorOpensTheDialogForTheUIThatLaunched) {
  context().getSignInStateMachineObj()->changeState(SignInStateMachine::VOID_STATE, SignInStateMachine::VOID_WORKFLOW,
                                                    SignInStateMachine::TOLLAN_PROXY_ERROR_STATE);
  MessageObject launch;
  launch.message = "UILaunchWorkflow";
  launch.xmlData = "<data><isJSOnlyLoadComplete>true</isJSOnlyLoadComplete></data>";
  launch.sourceID = "YarrowContainer_Native";
  launch.sourceInstanceID = "ui-3";
  launch.sourceVersion = "2.0";
  EXPECT_EQ(context().getMessageHandler()->handle(launch), "");
  const auto dialogs = host.sent("ShowProxyDialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].targetID, "YarrowContainer_JS");
  EXPECT_THAT(dialogs[0].xmlData, SameXml("<initiatorContext><sourceID>YarrowContainer_Native</sourceID>"
                                          "<sourceInstanceID>ui-3</sourceInstanceID><sourceVersion>2.0</sourceVersion>"
                                          "</initiatorContext>"));
}

TEST_F(WorkflowsTest, SignInIsNotStartedBeforeStartUpHasFinished) {
  EXPECT_EQ(StartSignInWorkflow(), "true");
  EXPECT_TRUE(log.contains("StartSignInWorkflow: MainWorkflow is still not completed. Ignoring request."));
}

TEST_F(WorkflowsTest, AnIntervalBelowOnePumpFiresAtOnceAndThenEveryPump) {
  const auto tokenRefresh = timeBwAccessTokenRefresh;
  timeBwAccessTokenRefresh = 1000;
  host.reply = [](const FakeHost::Sent& sent) { return std::string(sent.message == "IsOnline" ? "true" : ""); };
  const os::Clock::TimePoint started = os::Clock::now();
  ASSERT_TRUE(startPeriodicRefreshThread(context()));
  EXPECT_TRUE(eventually([&] { return !host.sent("IsOnline").empty(); }));
  EXPECT_LT(os::Clock::now() - started, kPeriodicPumpInterval);  // the first pump fires it, without a wait
  EXPECT_TRUE(advanceUntil([&] { return host.sent("IsOnline").size() >= 3; }, 1s));
  context().stopPeriodicThread();
  EXPECT_EQ(context().m_periodicThread.get(), nullptr);
  EXPECT_FALSE(startPeriodicRefreshThread(context()));  // nothing starts once stopped
  EXPECT_EQ(context().m_periodicThread.get(), nullptr);
  timeBwAccessTokenRefresh = tokenRefresh;
}

TEST_F(WorkflowsTest, WithTheRunFlagClearTheThreadRegistersItsTimersButNeverPumps) {
  context().m_run = false;
  ASSERT_TRUE(startPeriodicRefreshThread(context()));
  ASSERT_TRUE(eventually([&] { return !context().m_periodicThread.get()->isRunning(); }));
  EXPECT_EQ(host.sent("SendInitStats").size(), 1u);
  EXPECT_EQ(context().getCounterUtil()->size(), 3u);
  EXPECT_TRUE(host.sent("IsOnline").empty());
  context().stopPeriodicThread();
}

}  // namespace
