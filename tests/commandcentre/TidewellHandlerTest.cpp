#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "commandcentre/CorvaneClient.h"
#include "commandcentre/LumoComponentProcesses.h"
#include "commandcentre/TidewellHandler.h"
#include "core/CounterUtil.h"
#include "os/Clock.h"
#include "os/Stop.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlReader.h"
#include "tests/commandcentre/SiblingProcessTest.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

constexpr const char* kShutdown = "sync.in.request.app.shutdown";

class TidewellHandlerTest : public SiblingProcessTest {
protected:
  TidewellHandler& handler() { return *context->getTidewellHandler(); }

  /// The broker, as far as the shutdown request goes: acknowledges it when `acknowledge` says so.
  std::string extraAnswer(const FakeHost::Sent& sent) override {
    if (sent.message == kShutdown && acknowledge) context->setTidewellQuitAckReceivedStatus(true);
    if (sent.message == "GetLocalConfigXmlPath" && !configPath.empty()) {
      return XmlBuilder("result").add("output", configPath).str();
    }
    return "";
  }

  /// The container's local configuration, with this "debugTidewell".
  void setDebugTidewell(const std::string& value) {
    configPath = sandbox.writeFile("ZetConfig.xml",
                                   "<ZetConfig><config><namespace name=\"tessel.container\">"
                                   "<property name=\"debugTidewell\">" +
                                       value + "</property></namespace></config></ZetConfig>");
  }

  /// Launches, then relaunches as the watchdog does; true when the relaunch asked the process to quit.
  bool relaunchAsks() {
    int status = 0;
    EXPECT_TRUE(handler().launchTidewell(status, false));
    EXPECT_TRUE(runsOnce("Tidewell"));
    const auto first = pids("Tidewell");
    EXPECT_TRUE(handler().terminateApplication());
    EXPECT_TRUE(runsOnce("Tidewell"));
    EXPECT_NE(pids("Tidewell"), first) << "the relaunch kills and starts in any case";
    const bool asked = !toBroker(kShutdown).empty();
    EXPECT_EQ(host.sent("tidewellTerminated").size(), asked ? 1U : 0U);
    return asked;
  }

  void deliver(const std::string& name, const std::string& xml) {
    context->getCorvaneClient()->handleCorvaneIncomingMessage(request(name, xml));
  }
  /// A successful ping answer, and the start-up report, as the process sends them.
  void ping() { deliver("sync.out.response.app.ping", "<message><status>success</status></message>"); }
  void report() { deliver("sync.out.broadcast.app.startedup", "<message><status>success</status></message>"); }

  std::atomic<bool> acknowledge = false;
  std::string configPath;  // set before the context first reads its configuration
};

TEST_F(TidewellHandlerTest, AFirstLaunchStartsTheProcessAndARelaunchAsksItToQuitThenStartsAnother) {
  int status = -1;
  context->setTidewellQuitAckReceivedStatus(true);
  context->m_firstTidewellPingPending = false;
  EXPECT_TRUE(handler().launchTidewell(status, true));
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(runsOnce("Tidewell"));
  EXPECT_THAT(toBroker(kShutdown), IsEmpty()) << "the very first launch asks nothing";
  EXPECT_THAT(host.sent("tidewellTerminated"), IsEmpty());
  EXPECT_TRUE(context->m_firstTidewellPingPending) << "the first ping answer stands for the start-up";
  EXPECT_FALSE(context->m_tidewellQuitAckReceived);
  EXPECT_THAT(InstallManagers::calls(InstallManagers::crailFolder(), "crailLaunchProduct"),
              ElementsAre(testing::HasSubstr("TIDEWELL")));

  const auto first = pids("Tidewell");
  acknowledge = true;
  EXPECT_TRUE(handler().terminateApplication());
  const auto shutdown = toBroker(kShutdown);
  ASSERT_THAT(shutdown, SizeIs(1));
  EXPECT_EQ(shutdown[0].targetID, "TIDEWELL");
  EXPECT_THAT(shutdown[0].xmlData, XmlAt("/message/reason", "quit"));
  EXPECT_THAT(shutdown[0].xmlData, XmlAt("/message/type", kShutdown));
  EXPECT_THAT(host.sent("tidewellTerminated"), SizeIs(1));
  // The acknowledged process was still running: the relaunch killed it and waited for it to go, so the count found
  // none and a new one started.
  ASSERT_TRUE(runsOnce("Tidewell"));
  EXPECT_NE(pids("Tidewell"), first);
  EXPECT_EQ(launches(), 2U);
}

TEST_F(TidewellHandlerTest, AStopDuringTheWatchdogsRelaunchKillsNothingAndStartsNothing) {
  int status = 0;
  ASSERT_TRUE(handler().launchTidewell(status, false));
  ASSERT_TRUE(runsOnce("Tidewell"));
  const auto first = pids("Tidewell");

  // The watchdog's relaunch, on a thread of the library's own, waits for an acknowledgement that never comes.
  std::stop_source stop;
  std::atomic<bool> relaunched = true;
  std::thread watchdog([&] {
    const os::StopScope scope(stop.get_token());
    relaunched = handler().terminateApplication();
  });
  ASSERT_TRUE(eventually([&] { return !toBroker(kShutdown).empty(); }));
  stop.request_stop();
  watchdog.join();
  EXPECT_FALSE(relaunched);
  EXPECT_EQ(pids("Tidewell"), first) << "the running instance is left to the shutdown it was sent";
  EXPECT_EQ(launches(), 1U);

  // Nor does a stopped thread start one where none runs.
  TamselUtils::ProcessUtils::KillAllUserProcessInstances("Tidewell", "", false);
  ASSERT_TRUE(gone("Tidewell"));
  const os::StopScope stopped(stop.get_token());
  EXPECT_FALSE(handler().terminateApplication());
  EXPECT_FALSE(handler().launchTidewell(status, false));
  EXPECT_EQ(launches(), 1U);
  EXPECT_THAT(pids("Tidewell"), IsEmpty());
}

TEST_F(TidewellHandlerTest, InDebugModeARelaunchAsksNothing) {
  setDebugTidewell("TRUE");
  EXPECT_FALSE(relaunchAsks());
}

TEST_F(TidewellHandlerTest, OnlyAnUpperCaseTrueIsDebugMode) {
  setDebugTidewell("true");
  acknowledge = true;
  EXPECT_TRUE(relaunchAsks());
}

TEST_F(TidewellHandlerTest, AnEarlierAcknowledgementDoesNotEndTheNextWait) {
  os::Clock::setSpeed(500);
  int status = 0;
  ASSERT_TRUE(handler().launchTidewell(status, false));
  ASSERT_TRUE(runsOnce("Tidewell"));
  context->setTidewellQuitAckReceivedStatus(true);  // left from an earlier request

  EXPECT_FALSE(handler().terminateTidewellApplication(false, true));
  EXPECT_THAT(toBroker(kShutdown)[0].xmlData, XmlAt("/message/reason", "update"));
  EXPECT_TRUE(log.contains("Tidewell quit acknowlegement not received"));
  EXPECT_THAT(pids("Tidewell"), SizeIs(1)) << "without kill it is left running";

  EXPECT_TRUE(handler().terminateTidewellApplication(true, false));
  EXPECT_TRUE(gone("Tidewell"));
  EXPECT_FALSE(handler().startedUp());
}

TEST_F(TidewellHandlerTest, AComponentUpdateTakesTheProcessOffTheWatchdogAndEndsItForTheUpdate) {
  os::Clock::setSpeed(500);
  int status = 0;
  ASSERT_TRUE(handler().registerTidewellLifecycle(status));
  ASSERT_TRUE(runsOnce("Tidewell"));
  CounterUtil& timers = *context->getCounterUtil();
  ASSERT_TRUE(timers.hasValidItem(FILE_SYNC_PING));

  LumoComponentProcesses().stopFileSyncForUpdate();
  EXPECT_FALSE(timers.hasValidItem(FILE_SYNC_PING)) << "no relaunch while the update replaces it";
  const auto shutdown = toBroker(kShutdown);
  ASSERT_THAT(shutdown, SizeIs(1));
  EXPECT_THAT(shutdown[0].xmlData, XmlAt("/message/reason", "update"));
  EXPECT_TRUE(gone("Tidewell")) << "unacknowledged, it is killed";
}

TEST_F(TidewellHandlerTest, BeforeASelfUpdateTheShortWaitEndsWithTheAcknowledgementOrTheExit) {
  os::Clock::setSpeed(20);
  EXPECT_TRUE(handler().waitForTidewellQuitAckForSelfUpdate()) << "nothing runs";
  startDirectly(tidewell);
  ASSERT_TRUE(runsOnce("Tidewell"));
  EXPECT_FALSE(handler().waitForTidewellQuitAckForSelfUpdate());
  context->setTidewellQuitAckReceivedStatus(true);
  EXPECT_TRUE(handler().waitForTidewellQuitAckForSelfUpdate());
  EXPECT_THAT(toBroker(kShutdown), IsEmpty());
  EXPECT_THAT(pids("Tidewell"), SizeIs(1)) << "it sends and kills nothing";
}

TEST_F(TidewellHandlerTest, ARunningProcessIsKeptAndARegistrationThenLaunchesNothing) {
  startDirectly(tidewell);
  ASSERT_TRUE(runsOnce("Tidewell"));
  int status = -1;
  EXPECT_TRUE(handler().registerTidewellLifecycle(status));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(handler().isProcessAlreadyRunning());
  EXPECT_TRUE(log.contains("TidewellHandler: Process already running"));
  status = -1;
  EXPECT_TRUE(handler().registerTidewellLifecycle(status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(launches(), 0U);
  EXPECT_THAT(pids("Tidewell"), SizeIs(1));
}

TEST_F(TidewellHandlerTest, ALaunchFailsWhenNothingIsInstalledOrTheInstallManagerRefuses) {
  int status = 0;
  install(false, true);
  EXPECT_FALSE(handler().isTidewellInstalled());
  EXPECT_FALSE(handler().launchTidewell(status, false));
  EXPECT_EQ(status, TidewellHandler::kNotInstalled);

  install(true, true, "5");
  EXPECT_TRUE(handler().isTidewellInstalled());
  EXPECT_FALSE(handler().launchTidewell(status, false));
  EXPECT_EQ(status, 5);
  EXPECT_TRUE(context->m_firstTidewellPingPending);
  EXPECT_TRUE(handler().registerTidewellLifecycle(status)) << "registration happens all the same";
}

TEST_F(TidewellHandlerTest,
       PingSettingsComeFromTheFeatureOnlyWhenTheyAllReadTheThresholdIsPositiveAndTheIntervalNotNegative) {
  using Settings = std::tuple<std::int64_t, std::int32_t, std::int32_t>;
  const auto current = [&] {
    return Settings{handler().pingInterval(), handler().pingMissThreshold(), handler().maxExponentialBackoff()};
  };
  const auto prefs = [](const std::string& interval, const std::string& threshold, const std::string& maximum) {
    return "<prefs><pingInterval>" + interval + "</pingInterval><pingMissThresholdCount>" + threshold +
           "</pingMissThresholdCount><maxExponentialBackoff>" + maximum + "</maxExponentialBackoff></prefs>";
  };
  const std::vector<std::tuple<bool, std::string, Settings>> cases = {
      {true, prefs("30000", "3", "64"), {30000, 3, 64}},
      {true, prefs("-15000", "3", "32"), {30000, 3, 32}},
      {true, "", {30000, 3, 32}},
      {true, "<prefs><pingInterval>1</pingInterval></prefs>", {30000, 3, 32}},
      {true, prefs("abc", "2", "16"), {0, 2, 16}},
      {true, prefs("20000", "0", "8"), {20000, 2, 8}},
      {true, prefs("20000", "none", "8"), {20000, 2, 8}},
      {true, prefs("20000", "-4", "8"), {20000, 2, 8}},
      {false, prefs("30000", "3", "64"), {15000, 1, 128}},
  };
  for (const auto& [useServer, xml, expected] : cases) {
    handler().parseTidewellPingPrefs(useServer, xml);
    EXPECT_EQ(current(), expected) << useServer << " " << xml;
  }
  EXPECT_TRUE(log.contains("Inside parseTidewellPingPrefs | Failed to parse feature data"));
  EXPECT_TRUE(log.contains("Inside parseTidewellPingPrefs | Ignoring the ping interval -15000"));
}

// The scenario of a signed-in user whose file-sync process reports its start-up.
TEST_F(TidewellHandlerTest, AStartedUpProcessGetsTheSignedInUserOnceAndTheBrokerIsTold) {
  signIn();
  profile->setField(&UserProfileData::m_profileJson, R"({"userId":"user-9@norvu.test","name":"Sam"})");
  context->setProxyCrendentials("proxy-user", "proxy-secret");
  deliver("sync.out.broadcast.app.startedup", "<message><status>success</status></message>");
  EXPECT_TRUE(handler().startedUp());

  const auto grants = toBroker("sync.in.request.auth.grant");
  ASSERT_THAT(grants, SizeIs(1));
  EXPECT_EQ(grants[0].targetID, "TIDEWELL");
  EXPECT_FALSE(grants[0].enableLog) << "the host must not log the token";
  const XmlReader grant(grants[0].xmlData);
  std::vector<std::string> names;
  for (const XmlNode& child : grant.children()) names.push_back(child.name());
  EXPECT_THAT(names, ElementsAre("type", "requestid", "name", "email", "userid", "accesstoken", "proxyuser",
                                 "proxypassword", "tollanprofile"));
  EXPECT_EQ(grant.text("accesstoken"), kToken);
  EXPECT_EQ(grant.text("proxypassword"), "proxy-secret");
  std::string json;
  bool ok = false;
  const std::string encoded = grant.text("tollanprofile");
  Base64Decode(encoded.begin(), encoded.end(), std::back_inserter(json), ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(json, R"({"userId":"user-9@norvu.test","name":"Sam"})");

  EXPECT_THAT(host.sent("tidewellLaunched"), testing::Not(IsEmpty()));
  EXPECT_THAT(toBroker("any.moriv.app.StartedUp"), SizeIs(1));
  EXPECT_FALSE(log.contains(kToken));
  EXPECT_FALSE(log.contains("proxy-secret"));

  // The first ping answer after it changes nothing more: the process has reported its start-up.
  deliver("sync.out.response.app.ping", "<message><status>success</status></message>");
  EXPECT_FALSE(context->m_firstTidewellPingPending);
  EXPECT_THAT(toBroker("sync.in.request.auth.grant"), SizeIs(1));
}

TEST_F(TidewellHandlerTest, WithoutAStartUpReportTheFirstSuccessfulPingAnswerStandsForIt) {
  signIn();
  deliver("sync.out.response.app.ping", "<message><status>Success</status></message>");
  deliver("sync.out.response.app.ping", "not xml");
  EXPECT_FALSE(handler().startedUp());
  EXPECT_TRUE(context->m_firstTidewellPingPending);

  deliver("tessel.app.PingResponse", "<message><status>success</status></message>");
  EXPECT_TRUE(handler().startedUp());
  deliver("sync.out.response.app.ping", "<message><status>success</status></message>");
  EXPECT_THAT(toBroker("sync.in.request.auth.grant"), SizeIs(1));
}

TEST_F(TidewellHandlerTest, APingAnswerAndTheStartUpReportTogetherStandForOneStartUp) {
  signIn();
  // In either order, and at once on two threads: one grant, one announcement, one word to the broker.
  for (const bool together : {false, true}) {
    host.clear();
    int status = 0;
    handler().launchTidewell(status, false);
    ASSERT_TRUE(runsOnce("Tidewell"));
    ASSERT_TRUE(context->m_firstTidewellPingPending);
    if (together) {
      std::thread other([this] { report(); });
      ping();
      other.join();
    } else {
      ping();
      report();
    }
    EXPECT_THAT(toBroker("sync.in.request.auth.grant"), SizeIs(1)) << together;
    EXPECT_THAT(host.sent("tidewellLaunched"), SizeIs(1)) << together;
    EXPECT_THAT(toBroker("any.moriv.app.StartedUp"), SizeIs(1)) << together;
  }
}

TEST_F(TidewellHandlerTest, AProcessThatStartsAgainOnItsOwnIsToldTheUserAgain) {
  signIn();
  // The launched instance stands up by its report, or by its first ping answer and then its report.
  for (const bool pingFirst : {false, true}) {
    host.clear();
    int status = 0;
    handler().launchTidewell(status, false);
    ASSERT_TRUE(runsOnce("Tidewell"));  // a launch whose process is not yet seen would start another
    if (pingFirst) ping();
    report();
    if (!pingFirst) ping();
    EXPECT_THAT(toBroker("sync.in.request.auth.grant"), SizeIs(1)) << pingFirst;

    // Killed and started again outside the library: the new instance reports its start-up and answers a ping.
    report();
    ping();
    EXPECT_THAT(toBroker("sync.in.request.auth.grant"), SizeIs(2)) << pingFirst;
    EXPECT_THAT(host.sent("tidewellLaunched"), SizeIs(2)) << pingFirst;
    EXPECT_THAT(toBroker("any.moriv.app.StartedUp"), SizeIs(2)) << pingFirst;
  }

  // An instance that stood up by its ping answer alone and was then launched anew: the new one's report is served.
  host.clear();
  int status = 0;
  handler().launchTidewell(status, false);
  ASSERT_TRUE(runsOnce("Tidewell"));
  ping();
  handler().launchTidewell(status, false);
  report();
  EXPECT_THAT(toBroker("sync.in.request.auth.grant"), SizeIs(2));
  handler().resetTidewellStartUpParams();
  EXPECT_FALSE(handler().startedUp());
}

TEST_F(TidewellHandlerTest, AnInstanceThatAPingAnswerStoodForAndThatIsStartedAgainOutsideTheLibraryIsToldAgain) {
  signIn();
  // Already running when the library started, or launched by it: either stands up by its first ping answer alone.
  for (const bool launched : {false, true}) {
    SCOPED_TRACE(launched ? "launched" : "running before the library");
    host.clear();
    if (launched) {
      int status = 0;
      ASSERT_TRUE(handler().launchTidewell(status, false));
    } else {
      startDirectly(tidewell);
    }
    ASSERT_TRUE(runsOnce("Tidewell"));
    ping();
    ASSERT_THAT(toBroker("sync.in.request.auth.grant"), SizeIs(1));

    TamselUtils::ProcessUtils::KillAllUserProcessInstances("Tidewell", "", false);
    ASSERT_TRUE(gone("Tidewell"));
    startDirectly(tidewell);
    ASSERT_TRUE(runsOnce("Tidewell"));
    report();
    ping();
    EXPECT_THAT(toBroker("sync.in.request.auth.grant"), SizeIs(2));
    EXPECT_THAT(toBroker("any.moriv.app.StartedUp"), SizeIs(2));

    // The same instance reporting again is served again.
    report();
    EXPECT_THAT(toBroker("sync.in.request.auth.grant"), SizeIs(3));
    TamselUtils::ProcessUtils::KillAllUserProcessInstances("Tidewell", "", false);
    ASSERT_TRUE(gone("Tidewell"));
    handler().resetTidewellStartUpParams();
    context->m_firstTidewellPingPending = true;  // as for a library that starts afresh
  }
}

TEST_F(TidewellHandlerTest, WithoutATokenOnlyANetworkOrAccountErrorInvalidatesTheProfile) {
  for (const auto& [error, invalidates] : {std::pair{M::TOLLAN_NETWORK_ERROR_STATE, true},
                                           {M::TOLLAN_ACCOUNT_ERROR_STATE, true},
                                           {M::TOLLAN_HTTP_RETRYABLE_ERROR_STATE, false},
                                           {M::TOLLAN_GENERIC_ERROR_STATE, false}}) {
    host.clear();
    handler().resetTidewellStartUpParams();  // a fresh start-up each time
    machine->changeState(M::VOID_STATE, M::VOID_WORKFLOW, error);
    handler().handleTidewellStartedUp();
    EXPECT_EQ(toBroker("sync.in.request.auth.invalidate").size(), invalidates ? 1U : 0U) << error;
    EXPECT_THAT(toBroker("sync.in.request.auth.grant"), IsEmpty());
    EXPECT_THAT(host.sent("tidewellLaunched"), SizeIs(1));
  }
}

TEST_F(TidewellHandlerTest, TheQuitAcknowledgementFollowsTheShutdownAnswerAndPingMissesAreCountedUntilRead) {
  deliver("sync.out.response.app.shutdown", "<message><status>success</status></message>");
  EXPECT_TRUE(context->m_tidewellQuitAckReceived);
  deliver("sync.out.response.app.shutdown", "not xml");
  EXPECT_TRUE(context->m_tidewellQuitAckReceived) << "an answer that does not parse changes nothing";
  deliver("sync.out.response.app.shutdown", "<message><status>failed</status></message>");
  EXPECT_FALSE(context->m_tidewellQuitAckReceived);

  handler().OnProcessPingMiss();
  handler().OnProcessPingMiss();
  EXPECT_EQ(handler().getPingMissCount(false), 2);
  EXPECT_EQ(handler().getPingMissCount(true), 2);
  EXPECT_EQ(handler().getPingMissCount(true), 0);
}

}  // namespace
