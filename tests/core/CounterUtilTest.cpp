#include <atomic>
#include <thread>
#include <vector>

#include "core/CounterUtil.h"
#include "os/Stop.h"
#include "tests/support/RootTest.h"

namespace {

// Callbacks are plain functions, so what they see and do goes through these.
struct Calls {
  std::vector<periodicSignal> fired;
  CounterUtil* registry = nullptr;
  int retriesLeft = 1;
};
Calls calls;

void record(counterItem& item) {
  calls.fired.push_back(item.signal);
}

class CounterUtilTest : public RootTest {
protected:
  CounterUtilTest() { calls = {.registry = &registry}; }

  /// One pass; the signals that fired in it.
  std::vector<periodicSignal> pass() {
    calls.fired.clear();
    registry.periodicRefresh();
    return calls.fired;
  }

  std::time_t now = 1'000'000;
  CounterUtil registry{5000, [this] { return now; }};
};

using testing::ElementsAre;
using testing::IsEmpty;

TEST_F(CounterUtilTest, IntervalsBecomeWholeSecondsAndTicks) {
  struct Case {
    unsigned long long intervalMs, seconds, ticks;
  };
  for (const auto& [intervalMs, seconds, ticks] : {Case{1800000, 1800, 360}, {30000, 30, 6}, {4999, 4, 0}}) {
    const counterItem item(intervalMs / 5000, intervalMs, nullptr, USER_CONTEXT_FETCH, true, false);
    EXPECT_EQ(item.intervalSeconds, seconds);
    EXPECT_EQ(item.tickLimit, ticks);
  }
}

TEST_F(CounterUtilTest, WallClockMakesAnItemDueOnlyOnceTheIntervalIsExceeded) {
  registry.registerCallback(30000, record, ACCESS_TOKEN_REFRESH, true, false);
  for (int i = 0; i < 10; ++i) EXPECT_THAT(pass(), IsEmpty()) << "passes alone do not count";
  now += 30;
  EXPECT_THAT(pass(), IsEmpty()) << "exactly the interval is not enough";
  now += 1;
  EXPECT_THAT(pass(), ElementsAre(ACCESS_TOKEN_REFRESH));
  EXPECT_THAT(pass(), IsEmpty()) << "the interval restarts when it fires";
}

TEST_F(CounterUtilTest, CountedTicksMakeAnItemDueWithoutTheClock) {
  registry.registerCallback(30000, record, ACCESS_TOKEN_REFRESH, true, true);
  registry.registerCallback(1000, record, PANEL_AUTO_REFRESH, true, true);  // shorter than a tick
  for (int i = 1; i <= 5; ++i) EXPECT_THAT(pass(), ElementsAre(PANEL_AUTO_REFRESH)) << i;
  EXPECT_THAT(pass(), ElementsAre(ACCESS_TOKEN_REFRESH, PANEL_AUTO_REFRESH));
  EXPECT_THAT(pass(), ElementsAre(PANEL_AUTO_REFRESH));
}

void retryInTen(counterItem& item) {
  record(item);
  if (calls.retriesLeft-- > 0) item.setRetryableInterval(10);
}

TEST_F(CounterUtilTest, ARetryHoldsTheItemBackThenFiresItOnceWhateverItsInterval) {
  registry.registerCallback(1000, retryInTen, FILE_SYNC_PING, true, true);
  EXPECT_THAT(pass(), ElementsAre(FILE_SYNC_PING));
  for (int i = 0; i < 9; ++i) {
    now += 1;
    EXPECT_THAT(pass(), IsEmpty()) << "held back although due, second " << i + 1;
  }
  log.clear();
  now += 1;
  EXPECT_THAT(pass(), ElementsAre(FILE_SYNC_PING));
  EXPECT_TRUE(log.contains("Retrying periodic signal-> 1 again"));
}

TEST_F(CounterUtilTest, AForcedItemFiresOnTheNextPassAndRestartsItsInterval) {
  registry.registerCallback(60000, record, USER_CONTEXT_FETCH, true, false);
  now += 50;
  registry.forceTriggerAndResetTimer(USER_CONTEXT_FETCH);
  EXPECT_THAT(pass(), ElementsAre(USER_CONTEXT_FETCH));
  now += 20;  // 70 s after registration, but only 20 after the forced firing
  EXPECT_THAT(pass(), IsEmpty());
  now += 41;
  EXPECT_THAT(pass(), ElementsAre(USER_CONTEXT_FETCH));
}

TEST_F(CounterUtilTest, AForcedItemKeepsItsPendingRetry) {
  registry.registerCallback(1000, retryInTen, FILE_SYNC_PING, true, true);
  EXPECT_THAT(pass(), ElementsAre(FILE_SYNC_PING));
  registry.forceTriggerAndResetTimer(FILE_SYNC_PING);
  EXPECT_THAT(pass(), ElementsAre(FILE_SYNC_PING)) << "forced through the retry wait";
  now += 5;
  EXPECT_THAT(pass(), IsEmpty()) << "the retry still holds the item back";
  now += 5;
  EXPECT_THAT(pass(), ElementsAre(FILE_SYNC_PING));
}

TEST_F(CounterUtilTest, SignalOperationsActOnTheFirstLiveItem) {
  registry.registerCallback(1000, record, COMPANION_PROCESS_PING, true, true);
  registry.registerCallback(1000, record, COMPANION_PROCESS_PING, true, true);
  registry.unregisterCallback(COMPANION_PROCESS_PING);
  EXPECT_THAT(pass(), ElementsAre(COMPANION_PROCESS_PING)) << "the second keeps firing";
  EXPECT_EQ(registry.size(), 1u);

  // Unregister, register, unregister between two passes: nothing of the signal is left running.
  registry.unregisterCallback(COMPANION_PROCESS_PING);
  registry.registerCallback(1000, record, COMPANION_PROCESS_PING, true, true);
  registry.unregisterCallback(COMPANION_PROCESS_PING);
  EXPECT_THAT(pass(), IsEmpty());
  EXPECT_EQ(registry.size(), 0u);

  // A force reaches the live item behind a marked one, and a marked item can be brought back before a pass.
  registry.registerCallback(60000, record, USER_CONTEXT_FETCH, false, false);
  registry.registerCallback(60000, record, USER_CONTEXT_FETCH, true, false);
  registry.forceTriggerAndResetTimer(USER_CONTEXT_FETCH);
  registry.makeItemValid(USER_CONTEXT_FETCH);
  EXPECT_THAT(pass(), ElementsAre(USER_CONTEXT_FETCH));
  EXPECT_EQ(registry.size(), 2u);
}

void unregisterItself(counterItem& item) {
  record(item);
  calls.registry->unregisterCallback(item.signal);
  calls.registry->removeInvalidItems();  // may not pull the item from under this pass
}

void registerManyThenRetry(counterItem& item) {
  record(item);
  for (int i = 0; i < 100; ++i) calls.registry->registerCallback(60000, nullptr, REFRESH_ANALYTICS, true, false);
  calls.registry->registerCallback(1000, record, PANEL_AUTO_REFRESH, true, true);
  item.setRetryableInterval(3600);  // the item is still the callback's own after the storage grew
  calls.registry->forceTriggerAndResetTimer(ACCESS_TOKEN_REFRESH);
}

TEST_F(CounterUtilTest, CallbacksMayChangeTheRegistryDuringThePass) {
  registry.registerCallback(1000, unregisterItself, FILE_SYNC_PING, true, true);
  registry.registerCallback(1000, registerManyThenRetry, USER_CONTEXT_FETCH, true, true);
  EXPECT_THAT(pass(), ElementsAre(FILE_SYNC_PING, USER_CONTEXT_FETCH, PANEL_AUTO_REFRESH))
      << "an item appended during a pass is visited in it";
  EXPECT_EQ(registry.size(), 102u);
  EXPECT_THAT(pass(), ElementsAre(PANEL_AUTO_REFRESH));
}

std::atomic<int> fired;

TEST_F(CounterUtilTest, APumpingThreadFiresAndRetriesOnTheLibraryClock) {
  fired = 0;
  CounterUtil live(5000);
  live.registerCallback(
      30000,
      [](counterItem& item) {
        if (++fired == 1) item.setRetryableInterval(120);
      },
      ACCESS_TOKEN_REFRESH, true, false);

  std::jthread pump([&](std::stop_token stop) {
    const os::StopScope scope(stop);
    do live.periodicRefresh();
    while (os::Clock::sleep(5000ms));
  });
  ASSERT_TRUE(advanceUntil([] { return fired >= 1; }, 1s));
  const auto firstAt = os::Clock::unixSeconds();
  ASSERT_TRUE(advanceUntil([] { return fired >= 2; }, 1s));
  EXPECT_GE(os::Clock::unixSeconds() - firstAt, 120);
  EXPECT_TRUE(log.contains("Retrying periodic signal-> 5 again"));

  // Another thread unregisters while the pump runs; the item is gone after the next pass.
  live.unregisterCallback(ACCESS_TOKEN_REFRESH);
  ASSERT_TRUE(advanceUntil([&] { return live.size() == 0; }, 1s));
}

}  // namespace
