#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "commandcentre/ProcessManager.h"
#include "core/ApplicationContext.h"
#include "core/CounterUtil.h"
#include "core/ExternalGateway.h"
#include "platform/process/ProcessUtils.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "tests/support/Waiting.h"
#include "tests/support/XmlMatchers.h"

namespace {

constexpr const char* kProcess = "watched-probe";
constexpr const char* kPing = "sync.in.request.app.ping";

/// Records what the watchdog asks of a process's handler.
struct RecordingHandler : IProcessHandlerInterface {
  void OnProcessPingMiss() override { ++misses; }
  void OnProcessPingMissThresholdReached() override { ++crossings; }
  void OnProcessLaunched() override { ++launches; }
  bool terminateApplication() override {
    ++terminations;
    return startsAgain;
  }
  bool isProcessAlreadyRunning() override { return false; }

  int misses = 0, crossings = 0, launches = 0, terminations = 0;
  bool startsAgain = true;
};

}  // namespace

class ProcessManagerTest : public RootTest {
protected:
  ProcessManagerTest() { context().getExternalGateway()->registerHost(&host.structure); }
  ~ProcessManagerTest() override {
    watchdog().unregisterProcess(FILE_SYNC_PING);
    watchdog().unregisterProcess(COMPANION_PROCESS_PING);
    SelfUpdateStateMachine::getInstance()->m_currentState = SU_EXIT_STATE;
    ApplicationContext::DestroyInstance();
  }

  static ApplicationContext& context() { return *ApplicationContext::GetInstance(); }
  static ProcessManager& watchdog() { return *ProcessManager::GetInstance(); }

  void watch(RecordingHandler* handler, int threshold, int maxBackoff, periodicSignal signal = FILE_SYNC_PING) {
    watchdog().registerProcess(kProcess, "TIDEWELL", kPing, 5000, threshold, maxBackoff, true, handler, signal);
  }

  /// One tick of the signal; true when it sent a ping.
  bool tick(periodicSignal signal = FILE_SYNC_PING) {
    host.clear();
    counterItem item(1, 5000, &ProcessManager::HandlePeriodicPing, signal, true, true);
    ProcessManager::HandlePeriodicPing(item);
    return !host.sent(kPing).empty();
  }

  /// Which of `count` ticks pinged, as a row of 'p' and '.'.
  std::string ticks(int count, periodicSignal signal = FILE_SYNC_PING) {
    std::string row;
    for (int i = 0; i < count; ++i) row += tick(signal) ? 'p' : '.';
    return row;
  }

  void startProbe() {
    const std::string probe = sandbox.install("process-probe", std::string("usr/local/bin/") + kProcess);
    ::chmod(probe.c_str(), 0755);
    unsigned long error = 0;
    unsigned long exitCode = 0;
    ASSERT_TRUE(TamselUtils::ProcessUtils::LaunchProcess(probe, {"sleep"}, error, false, exitCode, false));
    ASSERT_TRUE(
        eventually([] { return TamselUtils::ProcessUtils::GetUserProcessInstancesCount(kProcess, false) == 1; }));
  }
  void stopProbe() {
    TamselUtils::ProcessUtils::KillAllUserProcessInstances(kProcess, "", false);
    ASSERT_TRUE(
        eventually([] { return TamselUtils::ProcessUtils::GetUserProcessInstancesCount(kProcess, false) == 0; }));
  }

  FakeHost host;
};

TEST_F(ProcessManagerTest, AProcessThatIsGoneIsRelaunchedOnceItsMissesPassTheThreshold) {
  RecordingHandler handler;
  watch(&handler, 4, 128);

  EXPECT_EQ(ticks(4), "pppp");
  EXPECT_EQ(handler.misses, 3) << "the first tick has no earlier ping to miss";
  EXPECT_FALSE(tick()) << "the fifth crosses";
  EXPECT_EQ(handler.misses, 4);
  EXPECT_EQ(handler.crossings, 1);
  EXPECT_EQ(handler.terminations, 1);
  EXPECT_EQ(handler.launches, 1);

  // Relaunched with the back-off doubled: eight pings now before the next crossing.
  EXPECT_EQ(ticks(9), "pppppppp.");
  EXPECT_EQ(handler.terminations, 2);
}

TEST_F(ProcessManagerTest, ThePingGoesToTheProcessThroughTheBroker) {
  RecordingHandler handler;
  watch(&handler, 1, 2);
  ASSERT_TRUE(tick());
  const FakeHost::Sent ping = host.sent(kPing).at(0);
  EXPECT_EQ(ping.targetType, "CmdCtr");
  EXPECT_EQ(ping.targetID, "TIDEWELL");
  EXPECT_TRUE(ping.isAsync);
  EXPECT_THAT(ping.xmlData, XmlAt("/message/type", kPing));
}

TEST_F(ProcessManagerTest, AnAnswerStartsTheCountAfresh) {
  RecordingHandler handler;
  watch(&handler, 2, 128);
  EXPECT_EQ(ticks(2), "pp");
  EXPECT_EQ(handler.misses, 1);
  watchdog().pingResponse(FILE_SYNC_PING);
  EXPECT_EQ(ticks(2), "pp");
  EXPECT_EQ(handler.misses, 2) << "the tick after the answer counts no miss";
  EXPECT_EQ(handler.crossings, 0);
}

TEST_F(ProcessManagerTest, ARunningProcessGetsAWiderToleranceUntilTheBackoffIsAtItsMaximum) {
  startProbe();
  RecordingHandler handler;
  watch(&handler, 1, 4);

  // Tolerance 1, then 2, then 4; the crossing at the maximum relaunches and the back-off stays there.
  EXPECT_EQ(ticks(10), "p.pp.pppp.");
  EXPECT_EQ(handler.crossings, 3);
  EXPECT_EQ(handler.terminations, 1);
  EXPECT_EQ(ticks(5), "pppp.");
  EXPECT_EQ(handler.terminations, 2);

  // A maximum of 1 relaunches at every crossing, running or not, and never widens.
  watchdog().updatePingParameters(FILE_SYNC_PING, 5000, 1, 1);
  EXPECT_EQ(ticks(4), "p.p.");
  EXPECT_EQ(handler.terminations, 4);

  // Only a process of the whole name is the watched one: a name that merely contains it does not keep it alive.
  watchdog().unregisterProcess(FILE_SYNC_PING);
  RecordingHandler partial;
  watchdog().registerProcess("watched", "TIDEWELL", kPing, 5000, 1, 4, true, &partial, FILE_SYNC_PING);
  EXPECT_EQ(ticks(2), "p.");
  EXPECT_EQ(partial.terminations, 1) << "relaunched at the first crossing";
  stopProbe();
}

TEST_F(ProcessManagerTest, AFailedRelaunchLeavesTheEntryWatchedAndIsTriedAgain) {
  RecordingHandler handler;
  handler.startsAgain = false;
  watch(&handler, 1, 128);
  EXPECT_EQ(ticks(4), "p.pp");
  EXPECT_EQ(handler.terminations, 1);
  EXPECT_EQ(handler.launches, 0);
  EXPECT_TRUE(log.contains("Launch Process for watched-probe Failed"));
}

TEST_F(ProcessManagerTest, ASelfUpdateHoldsThePingsOfEachProcessAsItSays) {
  RecordingHandler fileSync;
  RecordingHandler companion;
  watch(&fileSync, 10, 2, FILE_SYNC_PING);
  watchdog().registerProcess(kProcess, "Pelto", kPing, 5000, 10, 2, true, &companion, COMPANION_PROCESS_PING);
  struct Case {
    SelfUpdateStates state;
    bool fileSyncPinged, companionPinged;
  };
  for (const Case& one : {Case{SU_EXIT_STATE, true, true}, Case{SU_UPDATE_AVAILABLE_STATE, true, false},
                          Case{SU_START_UPDATE_STATE, false, false}, Case{SU_UPDATE_RUNNING_STATE, false, false},
                          Case{SU_ERROR_STATE, true, false}}) {
    SelfUpdateStateMachine::getInstance()->m_currentState = one.state;
    EXPECT_EQ(tick(FILE_SYNC_PING), one.fileSyncPinged) << one.state;
    EXPECT_EQ(tick(COMPANION_PROCESS_PING), one.companionPinged) << one.state;
  }
  EXPECT_EQ(fileSync.misses + companion.misses, 2) << "a held tick counts nothing";
}

TEST_F(ProcessManagerTest, ADisabledEntryIsEnabledByItsNextTickWithoutAPing) {
  RecordingHandler handler;
  watchdog().registerProcess(kProcess, "TIDEWELL", kPing, 5000, 3, 2, false, &handler, FILE_SYNC_PING);
  EXPECT_EQ(ticks(2), ".p");
  watchdog().unregisterProcess(FILE_SYNC_PING);
  watchdog().registerProcess(kProcess, "TIDEWELL", kPing, 5000, 3, 2, false, &handler, FILE_SYNC_PING);
  watchdog().setPeriodicPingEnabled(FILE_SYNC_PING);
  EXPECT_EQ(ticks(1), "p");
}

TEST_F(ProcessManagerTest, EachWatchedSignalHasOneLiveTimerAndNoneOnceUnregistered) {
  CounterUtil& timers = *context().getCounterUtil();
  RecordingHandler first;
  RecordingHandler second;
  watch(&first, 3, 2);
  watch(&second, 9, 9);  // ignored: the signal is taken
  EXPECT_EQ(timers.size(), 1U);

  // Changes within one pass retire the live timer each time, so the pass fires one.
  ASSERT_TRUE(watchdog().updatePingParameters(FILE_SYNC_PING, 5000, 4, 2));
  ASSERT_TRUE(watchdog().updatePingParameters(FILE_SYNC_PING, 5000, 5, 2));
  watchdog().updatePingParameters(FILE_SYNC_PING, 5000, 5, 2);  // unchanged: nothing re-registered
  EXPECT_EQ(timers.size(), 3U);
  host.clear();
  timers.periodicRefresh();
  EXPECT_EQ(host.sent(kPing).size(), 1U);
  EXPECT_EQ(timers.size(), 1U);

  watchdog().unregisterProcess(FILE_SYNC_PING);
  EXPECT_FALSE(timers.hasValidItem(FILE_SYNC_PING));
  host.clear();
  timers.periodicRefresh();
  EXPECT_TRUE(host.sent(kPing).empty());
  EXPECT_FALSE(watchdog().updatePingParameters(FILE_SYNC_PING, 5000, 4, 2));
  EXPECT_TRUE(log.contains("Inside updatePingParameters | No process registered"));
}

TEST_F(ProcessManagerTest, AnUpdateStartsTheCountAfreshEvenWhenNothingChanged) {
  RecordingHandler handler;
  watch(&handler, 2, 2);
  EXPECT_EQ(ticks(2), "pp");
  watchdog().updatePingParameters(FILE_SYNC_PING, 5000, 2, 2);
  EXPECT_EQ(ticks(3), "pp.");
  EXPECT_EQ(handler.crossings, 1);
}

TEST_F(ProcessManagerTest, ANewContextStartsWithNoneOfTheOldOnesProcesses) {
  RecordingHandler old;
  watch(&old, 1, 2);
  ApplicationContext::DestroyInstance();  // the watchdog lives on; the handlers it was given do not
  context().getExternalGateway()->registerHost(&host.structure);

  RecordingHandler current;
  watch(&current, 1, 2);
  EXPECT_EQ(context().getCounterUtil()->size(), 1U) << "the new registry times the new entry";
  EXPECT_EQ(ticks(2), "p.");
  EXPECT_EQ(current.crossings, 1);
  EXPECT_EQ(old.crossings + old.misses, 0);
}

TEST_F(ProcessManagerTest, RetimingWhileTheRegistryTicksNeitherWaitsOnTheOtherNorLeavesTwoTimers) {
  RecordingHandler handler;
  watch(&handler, 1000, 2);
  CounterUtil& timers = *context().getCounterUtil();
  std::atomic<bool> done = false;
  std::thread periodic([&] {
    while (!done) timers.periodicRefresh();
  });
  for (int i = 0; i < 300; ++i) {
    watchdog().updatePingParameters(FILE_SYNC_PING, 5000, 1000 + i % 2, 2);
    watchdog().pingResponse(FILE_SYNC_PING);
  }
  done = true;
  periodic.join();
  timers.periodicRefresh();
  host.clear();
  timers.periodicRefresh();
  EXPECT_EQ(host.sent(kPing).size(), 1U);
}
