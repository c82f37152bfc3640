#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include "commandcentre/CorvaneClient.h"
#include "commandcentre/PeltoHandler.h"
#include "commandcentre/ProcessManager.h"
#include "core/CounterUtil.h"
#include "os/Clock.h"
#include "os/Stop.h"
#include "tests/commandcentre/SiblingProcessTest.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::IsEmpty;
using testing::SizeIs;

constexpr const char* kPelto = "Norvu_PeltoProcess.node";

class PeltoHandlerTest : public SiblingProcessTest {
protected:
  PeltoHandler& handler() { return *context->getPeltoHandler(); }
};

TEST_F(PeltoHandlerTest, TheInstalledVersionIsStartedOtherwiseTheBrokerStartsTheSelfContainedOne) {
  EXPECT_TRUE(handler().isPeltoProcessInstalled());
  EXPECT_TRUE(handler().runPelto());
  ASSERT_TRUE(runsOnce(kPelto));
  EXPECT_THAT(toBroker("launchAppEx"), IsEmpty());

  EXPECT_TRUE(handler().runPelto());
  EXPECT_TRUE(handler().isProcessAlreadyRunning());
  EXPECT_EQ(launches(), 1U);

  TamselUtils::ProcessUtils::KillAllUserProcessInstances(kPelto, "", false);
  ASSERT_TRUE(gone(kPelto));
  install(true, false);
  EXPECT_FALSE(handler().isPeltoProcessInstalled());
  EXPECT_TRUE(handler().runPelto());
  const auto launch = toBroker("launchAppEx");
  ASSERT_THAT(launch, SizeIs(1));
  EXPECT_TRUE(launch[0].isAsync);
  EXPECT_THAT(launch[0].xmlData, XmlAt("//specifier", "Pelto"));
  EXPECT_THAT(launch[0].xmlData, XmlAt("//focus", "1"));
}

TEST_F(PeltoHandlerTest, ARegistrationFindsARunningProcessAndLaunchesNothing) {
  startDirectly(pelto);
  ASSERT_TRUE(runsOnce(kPelto));
  handler().registerPeltoForLifecycleMgmt();
  EXPECT_TRUE(handler().isProcessAlreadyRunning());
  EXPECT_EQ(launches(), 0U);
  EXPECT_THAT(toBroker("launchAppEx"), IsEmpty());
}

TEST_F(PeltoHandlerTest, AProcessThatIgnoresTheTerminateRequestIsKilledAfterTheShortWait) {
  os::Clock::setSpeed(50);
  sandbox.writeFile(pelto + ".mode", "ignore-quit");
  handler().registerPeltoForLifecycleMgmt();
  ASSERT_TRUE(runsOnce(kPelto));
  EXPECT_TRUE(handler().OnPeltoProcessStartedUp());
  EXPECT_TRUE(handler().startedUp());

  EXPECT_TRUE(handler()._terminateApplication());
  const auto requests = toBroker(PeltoHandler::kTerminateRequest);
  ASSERT_THAT(requests, SizeIs(1));
  EXPECT_EQ(requests[0].targetID, "Pelto");
  EXPECT_THAT(requests[0].xmlData, XmlAt("/request/type", PeltoHandler::kTerminateRequest));
  EXPECT_TRUE(gone(kPelto));
  EXPECT_FALSE(handler().startedUp());
  EXPECT_EQ(launches(), 1U) << "it is not run again";
}

TEST_F(PeltoHandlerTest, ARestartStopsTheRunningProcessAndStartsItAgain) {
  os::Clock::setSpeed(50);
  EXPECT_TRUE(handler().runPelto());
  ASSERT_TRUE(runsOnce(kPelto));
  handler().restartPelto();
  EXPECT_THAT(toBroker(PeltoHandler::kTerminateRequest), SizeIs(1));
  EXPECT_TRUE(runsOnce(kPelto));
  EXPECT_EQ(launches(), 2U);
}

TEST_F(PeltoHandlerTest, AThreadAskedToStopStartsNoProcess) {
  std::stop_source stop;
  stop.request_stop();
  const os::StopScope stopped(stop.get_token());
  EXPECT_FALSE(handler().terminateApplication());
  EXPECT_FALSE(handler().runPelto());
  install(true, false);  // nor the self-contained one
  EXPECT_FALSE(handler().runPelto());
  EXPECT_EQ(launches(), 0U);
  EXPECT_THAT(toBroker("launchAppEx"), IsEmpty());
  EXPECT_THAT(pids(kPelto), IsEmpty());
}

TEST_F(PeltoHandlerTest, ARelaunchReportsWhetherTheInstallManagerStartedTheProcess) {
  os::Clock::setSpeed(50);
  install(true, true, "3");
  handler().OnPeltoProcessStartedUp();
  EXPECT_FALSE(handler().terminateApplication());
  EXPECT_FALSE(handler().startedUp()) << "the stopped process has not started up, launched or not";
  install(true, true);
  EXPECT_TRUE(handler().terminateApplication());
  EXPECT_TRUE(runsOnce(kPelto));
  handler().OnPeltoProcessStartedUp();
  handler().OnProcessLaunched();
  EXPECT_FALSE(handler().startedUp());
}

TEST_F(PeltoHandlerTest, HeartbeatSettingsAreTakenOnlyWhenAllThreeAreGivenAndTheThresholdAndIntervalArePositive) {
  using Settings = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
  const auto current = [&] {
    return Settings{handler().pingInterval(), handler().pingMissThreshold(), handler().maxExponentialBackoff()};
  };
  const auto prefs = [](const std::string& interval, const std::string& threshold, const std::string& maximum) {
    std::string xml = "<prefs>";
    if (!interval.empty()) xml += "<pingInterval>" + interval + "</pingInterval>";
    xml += "<pingMissThreasholdCount>" + threshold + "</pingMissThreasholdCount><maxExponentialBackoff>" + maximum +
           "</maxExponentialBackoff></prefs>";
    return xml;
  };
  EXPECT_EQ(current(), (Settings{15000, 4, 128}));
  const std::vector<std::tuple<std::string, bool, Settings>> cases = {
      {prefs("30000", "2", "64"), true, {30000, 2, 64}},
      {prefs("", "3", "32"), true, {30000, 2, 64}},
      {prefs("20000", "-1", "32"), true, {30000, 2, 64}},
      {prefs("-20000", "3", "32"), true, {30000, 2, 64}},
      {"not xml", true, {30000, 2, 64}},
      {prefs("10000", "5", "8"), false, {30000, 2, 64}},  // switched off: unregisters, stores nothing
      {prefs("10000", "5", "8"), true, {30000, 2, 64}},   // switched on again with the stored values
      {prefs("10000", "5", "8"), true, {10000, 5, 8}},
  };
  for (const auto& [xml, enabled, expected] : cases) {
    handler().parsePeltoUserContextData(xml, enabled);
    EXPECT_EQ(current(), expected) << xml << " " << enabled;
  }
  EXPECT_TRUE(log.contains("parsePeltoUserContextData: Ignoring the ping interval -20000"));
}

TEST_F(PeltoHandlerTest, HeartbeatSettingsRetimeTheWatchdogOfTheRegisteredProcess) {
  ProcessManager& watchdog = *ProcessManager::GetInstance();
  CounterUtil& timers = *context->getCounterUtil();
  watchdog.registerProcess(kPelto, "Pelto", "peltoprocess.in.request.app.ping", handler().pingInterval(),
                           handler().pingMissThreshold(), handler().maxExponentialBackoff(), true, &handler(),
                           COMPANION_PROCESS_PING);
  handler().OnPeltoProcessStartedUp();
  // Which registry passes pinged the process, each ping answered, as a row of 'p' and '.'.
  const auto passes = [&](int count) {
    std::string row;
    for (int pass = 0; pass < count; ++pass) {
      host.clear();
      timers.periodicRefresh();
      const bool pinged = !toBroker("peltoprocess.in.request.app.ping").empty();
      if (pinged) watchdog.pingResponse(COMPANION_PROCESS_PING);
      row += pinged ? 'p' : '.';
    }
    return row;
  };
  EXPECT_EQ(passes(6), "..p..p") << "every 15 s";
  handler().parsePeltoUserContextData(
      "<prefs><pingInterval>30000</pingInterval><pingMissThreasholdCount>2"
      "</pingMissThreasholdCount><maxExponentialBackoff>64</maxExponentialBackoff>"
      "</prefs>",
      true);
  EXPECT_EQ(passes(12), ".....p.....p") << "every 30 s";
  watchdog.unregisterProcess(COMPANION_PROCESS_PING);
}

TEST_F(PeltoHandlerTest, TheStartUpMessageMarksTheProcessStarted) {
  context->getCorvaneClient()->handleCorvaneIncomingMessage(request("peltoprocess.Initialized", "", "Pelto"));
  EXPECT_TRUE(handler().startedUp());
  handler().launchPeltoWelcomeProcess(false);
  EXPECT_FALSE(handler().startedUp());
}

}  // namespace
