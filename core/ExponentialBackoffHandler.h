#pragma once

#include <ctime>

#include "core/CounterUtil.h"

/// Spaces out the repeated requests of one caller: a lockout in whole seconds that starts at the minimum, doubles
/// with each allowed call up to the maximum, and falls back to the minimum after a quiet day.
///
/// It holds no lock; its owner serialises the calls.
class ExponentialBackoffHandler {
public:
  explicit ExponentialBackoffHandler(int maxLockout, WallClock clock = libraryWallClock);

  bool updateLastCallTimestamp();
  /// Doubles the lockout, up to the maximum.
  bool updateCurrentLockout();
  bool resetCurrentLockout();
  bool setCurrentLockoutToMax();
  /// Each takes a value of 1 or more, and answers whether it did.
  bool updateMinLockout(int seconds);
  bool updateMaxLockout(int seconds);
  int getCurrentLockout() const { return m_currentLockout; }

  /// Whether more seconds than the lockout have passed since the last recorded call. The caller records an allowed
  /// call itself, with updateLastCallTimestamp.
  bool canContinueCall();

private:
  static constexpr int kResetAfterSeconds = 86401;

  std::time_t m_lastCallTime;
  int m_minLockout = 1;
  int m_maxLockout;
  int m_currentLockout = 1;
  WallClock m_clock;
};
