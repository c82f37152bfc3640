#include <limits>

#include "core/ExponentialBackoffHandler.h"
#include "tests/support/RootTest.h"

namespace {

class ExponentialBackoffHandlerTest : public RootTest {
protected:
  /// Records an allowed call as the handler's users do.
  void call() {
    ASSERT_TRUE(handler.canContinueCall());
    handler.updateLastCallTimestamp();
    handler.updateCurrentLockout();
  }

  std::time_t now = 5'000'000;
  ExponentialBackoffHandler handler{5, [this] { return now; }};
};

TEST_F(ExponentialBackoffHandlerTest, TheLockoutDoublesUpToTheMaximum) {
  EXPECT_FALSE(handler.canContinueCall()) << "within the first second";
  now += 1;
  EXPECT_FALSE(handler.canContinueCall()) << "at exactly the lockout";
  now += 1;
  for (const int expected : {2, 4, 5, 5}) {
    call();
    EXPECT_EQ(handler.getCurrentLockout(), expected);
    now += expected;
    EXPECT_FALSE(handler.canContinueCall());
    now += 1;
  }
  EXPECT_EQ(log.lines().back().text, "Current Lockout is 5.");
}

TEST_F(ExponentialBackoffHandlerTest, AQuietDayResetsTheLockout) {
  now += 2;
  call();
  now += 86400;
  EXPECT_TRUE(handler.canContinueCall());
  EXPECT_EQ(handler.getCurrentLockout(), 2) << "a day exactly keeps the lockout";
  now += 1;
  EXPECT_TRUE(handler.canContinueCall());
  EXPECT_EQ(handler.getCurrentLockout(), 1);
}

TEST_F(ExponentialBackoffHandlerTest, AClockSetBackDeniesUntilItHasPassedTheLockoutAgain) {
  now -= 100;
  EXPECT_FALSE(handler.canContinueCall());
  now += 101;
  EXPECT_FALSE(handler.canContinueCall());
  now += 1;
  EXPECT_TRUE(handler.canContinueCall());
}

TEST_F(ExponentialBackoffHandlerTest, LimitsBelowOneAreRefused) {
  EXPECT_FALSE(handler.updateMinLockout(0));
  EXPECT_FALSE(handler.updateMaxLockout(-3));
  EXPECT_TRUE(handler.setCurrentLockoutToMax());
  EXPECT_EQ(handler.getCurrentLockout(), 5);
  EXPECT_TRUE(handler.resetCurrentLockout());
  EXPECT_EQ(handler.getCurrentLockout(), 1);

  EXPECT_TRUE(handler.updateMinLockout(3));
  EXPECT_TRUE(handler.updateMaxLockout(1 << 30));
  EXPECT_TRUE(handler.resetCurrentLockout());
  EXPECT_EQ(handler.getCurrentLockout(), 3);
  for (int i = 0; i < 3; ++i) handler.updateCurrentLockout();
  EXPECT_EQ(handler.getCurrentLockout(), 24);
  handler.updateMaxLockout(std::numeric_limits<int>::max());
  for (int i = 0; i < 40; ++i) handler.updateCurrentLockout();
  EXPECT_EQ(handler.getCurrentLockout(), std::numeric_limits<int>::max()) << "doubling stops at the maximum";
}

}  // namespace
