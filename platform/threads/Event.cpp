#include "platform/threads/Event.h"

namespace TamselUtils {

void Event::set() {
  // Notified under the lock: the waiter may destroy the event as soon as it sees the signal.
  const std::lock_guard lock(m_mutex);
  m_signalled = true;
  m_changed.notifyAll();
}

void Event::reset() {
  const std::lock_guard lock(m_mutex);
  m_signalled = false;
}

Event::Result Event::wait() {
  return waitUntil(os::Clock::kNever);
}

Event::Result Event::wait(std::chrono::milliseconds timeout) {
  return waitUntil(os::Clock::after(timeout));
}

Event::Result Event::waitUntil(os::Clock::TimePoint deadline) {
  std::unique_lock lock(m_mutex);
  if (!m_changed.waitUntil(lock, deadline, [this] { return m_signalled; })) {
    return os::stopRequested() ? Stopped : TimedOut;
  }
  m_signalled = false;
  return Signalled;
}

}  // namespace TamselUtils
