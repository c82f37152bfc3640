#include <atomic>
#include <thread>
#include <vector>

#include "platform/threads/EventUtils.h"
#include "tests/support/RootTest.h"

namespace {

using namespace TamselUtils;

/// An event that the test owns.
class EventUtilsTest : public RootTest {
protected:
  ~EventUtilsTest() override { EXPECT_EQ(EventUtils::DestroyEvent(event), 0); }

  Tamsel_Event_t event = EventUtils::CreateEvnt();
};

TEST_F(EventUtilsTest, ASignalWaitsForOneWaitAndSeveralCountAsOne) {
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(EventUtils::WaitforEvent(event, 0), 1);  // a new event is not signalled

  EventUtils::SetEvnt(event);
  EXPECT_EQ(EventUtils::WaitforEvent(event, 0), 0);
  EXPECT_EQ(EventUtils::WaitforEvent(event, 0), 1);  // consumed

  EventUtils::SetEvnt(event);
  EventUtils::SetEvnt(event);
  EXPECT_EQ(EventUtils::WaitforEvent(event, 5000), 0);
  EXPECT_EQ(EventUtils::WaitforEvent(event, 0), 1);

  EventUtils::SetEvnt(event);
  EventUtils::ResetEvnt(event);
  EXPECT_EQ(EventUtils::WaitforEvent(event, 0), 1);
}

TEST_F(EventUtilsTest, AWaitRunsIntoItsTimeout) {
  const auto start = os::Clock::now();
  EXPECT_EQ(EventUtils::WaitforEvent(event, 100), 1);
  EXPECT_GE(os::Clock::now() - start, 100ms);

  // A longer one ends when the clock gets there.
  std::atomic<int> result = -1;
  std::thread waiter([&] { result = EventUtils::WaitforEvent(event, 60000); });
  EXPECT_TRUE(advanceUntil([&] { return result != -1; }, 1s));
  waiter.join();
  EXPECT_EQ(result, 1);
}

TEST_F(EventUtilsTest, NoSignalIsLostBetweenThreads) {
  // Ping-pong: each side sets the other's event at any moment, before or during the other's wait.
  Tamsel_Event_t reply = EventUtils::CreateEvnt();
  constexpr int kRounds = 2000;
  std::atomic<int> failures = 0;
  std::thread echo([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (EventUtils::WaitforEvent(event, EventUtils::kNoTimeLimit) != 0) ++failures;
      EventUtils::SetEvnt(reply);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    EventUtils::SetEvnt(event);
    if (EventUtils::WaitforEvent(reply, 30000) != 0) ++failures;
  }
  echo.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(EventUtils::DestroyEvent(reply), 0);
}

TEST_F(EventUtilsTest, EachSignalReleasesOneWaiter) {
  constexpr int kWaiters = 3;
  std::atomic<int> released = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      if (EventUtils::WaitforEvent(event, EventUtils::kNoTimeLimit) == 0) ++released;
    });
  }
  for (int signals = 1; signals <= kWaiters; ++signals) {
    EventUtils::SetEvnt(event);
    EXPECT_TRUE(eventually([&] { return released == signals; }));
    EXPECT_EQ(released, signals);
  }
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(EventUtils::WaitforEvent(event, 0), 1);
}

TEST_F(EventUtilsTest, NullHandlesAreRefusedAndLogged) {
  EXPECT_EQ(EventUtils::WaitforEvent(nullptr, 0), 2);
  EXPECT_EQ(EventUtils::DestroyEvent(nullptr), -1);
  EventUtils::SetEvnt(nullptr);
  EventUtils::ResetEvnt(nullptr);
  std::vector<std::string> texts;
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.level, 50);
    EXPECT_EQ(line.module, "TamselUtils");
    EXPECT_EQ(line.component, "TamselEvents");
    texts.push_back(line.text);
  }
  EXPECT_THAT(texts, testing::ElementsAre("NULL Tamsel_Event_t object passed in WaitforEvent ",
                                          "NULL Tamsel_Event_t object passed in DestroyEvent ",
                                          "NULL Tamsel_Event_t object passed in SetEvnt ",
                                          "NULL Tamsel_Event_t object passed in ResetEvnt "));
}

}  // namespace
