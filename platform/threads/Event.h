#pragma once

#include <mutex>

#include "os/Condition.h"

namespace TamselUtils {

/// An auto-reset event: a signal stays until one wait consumes it, and several signals count as one.
/// Any thread may call it.
class Event {
public:
  /// `Stopped`: the waiting thread was asked to stop, and no signal was there.
  enum Result { Signalled = 0, TimedOut = 1, Stopped = 2 };

  void set();
  void reset();
  Result wait();
  Result wait(std::chrono::milliseconds timeout);

private:
  Result waitUntil(os::Clock::TimePoint deadline);

  std::mutex m_mutex;  // guards the flag
  bool m_signalled = false;
  os::Condition m_changed;
};

}  // namespace TamselUtils
