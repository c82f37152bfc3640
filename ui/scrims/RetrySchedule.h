#pragma once

#include <array>
#include <cstddef>

/// When the internet check retries on its own while the machine stays online: 5, 15, 30, 60 and 300 passes after
/// the previous timed retry (or the start), then no more until the machine is seen offline, which starts the table
/// again. One pass is about a second. Owned by the checker thread.
class RetrySchedule {
public:
  /// Whether a timed retry falls on this pass; the caller then counts the pass with `next`.
  bool due() {
    if (m_step >= kPauses.size() || m_tick - m_lastCheck < kPauses[m_step]) return false;
    ++m_step;
    m_lastCheck = m_tick;
    return true;
  }
  void offline() { m_step = 0; }
  void next() { ++m_tick; }

private:
  static constexpr std::array kPauses = {5, 15, 30, 60, 300};
  int m_tick = 0;
  std::size_t m_step = 0;
  int m_lastCheck = 0;
};
