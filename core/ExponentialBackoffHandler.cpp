#include "core/ExponentialBackoffHandler.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/logging/Log.h"

namespace {

constexpr Log kLog{"ExponentialBackoffHandler"};

}  // namespace

ExponentialBackoffHandler::ExponentialBackoffHandler(int maxLockout, WallClock clock)
    : m_lastCallTime(clock()), m_maxLockout(maxLockout), m_clock(std::move(clock)) {}

bool ExponentialBackoffHandler::updateLastCallTimestamp() {
  m_lastCallTime = m_clock();
  return true;
}

bool ExponentialBackoffHandler::updateCurrentLockout() {
  // Doubled in 64 bits, so that a large lockout stops at the maximum instead of overflowing.
  m_currentLockout = static_cast<int>(std::min<std::int64_t>(2 * std::int64_t{m_currentLockout}, m_maxLockout));
  kLog.trace("Current Lockout is %d.", m_currentLockout);
  return true;
}

bool ExponentialBackoffHandler::resetCurrentLockout() {
  m_currentLockout = m_minLockout;
  return true;
}

bool ExponentialBackoffHandler::setCurrentLockoutToMax() {
  m_currentLockout = m_maxLockout;
  return true;
}

bool ExponentialBackoffHandler::updateMinLockout(int seconds) {
  if (seconds < 1) return false;
  m_minLockout = seconds;
  return true;
}

bool ExponentialBackoffHandler::updateMaxLockout(int seconds) {
  if (seconds < 1) return false;
  m_maxLockout = seconds;
  return true;
}

bool ExponentialBackoffHandler::canContinueCall() {
  const auto elapsed = static_cast<long long>(std::difftime(m_clock(), m_lastCallTime));
  if (elapsed <= m_currentLockout) return false;
  if (elapsed >= kResetAfterSeconds) m_currentLockout = m_minLockout;
  return true;
}
