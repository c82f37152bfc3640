#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "os/Clock.h"
#include "os/Stop.h"

namespace os {

/// A condition variable that follows the Clock and gives up when the waiting thread is asked to stop.
/// Every wait returns the predicate's last answer: false means a time-out or a stop.
class Condition {
public:
  void notifyAll();

  template <typename Lock, typename Predicate>
  bool waitUntil(Lock& lock, Clock::TimePoint deadline, Predicate satisfied) {
    for (;;) {
      const std::uint64_t seen = generation();
      if (satisfied()) return true;
      if (stopRequested() || Clock::now() >= deadline) return false;
      lock.unlock();
      block(seen, deadline);
      lock.lock();
    }
  }

  template <typename Lock, typename Predicate>
  bool waitFor(Lock& lock, std::chrono::milliseconds timeout, Predicate satisfied) {
    return waitUntil(lock, Clock::after(timeout), satisfied);
  }

  template <typename Lock, typename Predicate>
  bool wait(Lock& lock, Predicate satisfied) {
    return waitUntil(lock, Clock::kNever, satisfied);
  }

private:
  std::uint64_t generation();
  void block(std::uint64_t seen, Clock::TimePoint deadline);

  std::mutex m_mutex;  // guards the count of notifications
  std::uint64_t m_generation = 0;
  std::condition_variable m_changed;
};

}  // namespace os
