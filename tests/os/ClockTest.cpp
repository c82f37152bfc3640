#include <unistd.h>

#include <atomic>
#include <thread>

#include "os/Clock.h"
#include "os/Descriptor.h"
#include "os/Stop.h"
#include "tests/support/RootTest.h"

namespace {

using os::Clock;

class ClockTest : public RootTest {
protected:
  ClockTest() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(pipe(ends), 0);
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
  }

  os::Descriptor readEnd;
  os::Descriptor writeEnd;
};

TEST_F(ClockTest, AdvancingEndsLongWaitsButNotBeforeTheyAreDue) {
  const auto start = Clock::now();
  const auto wallStart = Clock::unixSeconds();
  std::atomic<bool> done = false;
  const std::jthread waiter([&] {
    EXPECT_TRUE(Clock::sleep(1h));
    EXPECT_EQ(os::waitFor(readEnd.get(), POLLIN, Clock::after(1h)), os::Readiness::TimedOut);
    done = true;
  });

  ASSERT_TRUE(advanceUntil([&] { return done.load(); }, 10min));
  EXPECT_GE(Clock::now() - start, 2h);
  EXPECT_GE(Clock::unixSeconds() - wallStart, 7199);
}

TEST_F(ClockTest, TheSpeedSettingShortensSleeps) {
  sandbox.setSetting("clockSpeed", 1000);
  const auto start = Clock::now();
  EXPECT_TRUE(Clock::sleep(1min));
  EXPECT_GE(Clock::now() - start, 1min);
}

TEST_F(ClockTest, AStopEndsPresentAndLaterWaitsUnlessShielded) {
  std::atomic<bool> started = false;
  const std::jthread waiter([&](const std::stop_token& token) {
    const os::StopScope scope(token);
    started = true;
    EXPECT_EQ(os::waitFor(readEnd.get(), POLLIN), os::Readiness::Stopped);
    EXPECT_FALSE(Clock::sleep(std::chrono::milliseconds::max()));
    const os::StopScope shield;
    EXPECT_TRUE(Clock::sleep(1ms));
  });
  ASSERT_TRUE(eventually([&] { return started.load(); }));
}

TEST_F(ClockTest, AReadyDescriptorWinsOverAPassedDeadline) {
  ASSERT_TRUE(os::writeAll(writeEnd.get(), "x"));
  EXPECT_EQ(os::waitFor(readEnd.get(), POLLIN, Clock::after(0ms)), os::Readiness::Ready);
}

}  // namespace
