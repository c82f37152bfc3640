#include "os/Condition.h"

namespace os {

void Condition::notifyAll() {
  const std::lock_guard lock(m_mutex);
  ++m_generation;
  m_changed.notify_all();
}

std::uint64_t Condition::generation() {
  const std::lock_guard lock(m_mutex);
  return m_generation;
}

void Condition::block(std::uint64_t seen, Clock::TimePoint deadline) {
  const Wakeup wakeup([this] { notifyAll(); });
  const auto timeout = Clock::realTimeUntil(deadline);
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, timeout, [&] { return m_generation != seen; });
}

}  // namespace os
