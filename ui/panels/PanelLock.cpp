#include "ui/panels/PanelLock.h"

std::uint64_t PanelLock::enter() {
  std::unique_lock lock(m_mutex);
  m_freed.wait(lock, [this] { return !m_held; });
  m_held = true;
  return ++m_ticket;
}

void PanelLock::leave(std::uint64_t ticket) {
  {
    const std::lock_guard lock(m_mutex);
    if (!m_held || ticket != m_ticket) return;
    m_held = false;
  }
  m_freed.notify_one();
}

void PanelLock::giveUp() {
  {
    const std::lock_guard lock(m_mutex);
    if (!m_held) return;
    m_held = false;
  }
  m_freed.notify_one();
}
