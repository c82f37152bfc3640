#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

/// A lock that any thread may give up, for the host's corruption dialog: the panel loads hold it while they wait for
/// the core, and giving it up lets a later unload proceed. Each entry gets a ticket; leaving with a ticket that was
/// given up meanwhile does nothing, so a late leave never frees the next holder.
class PanelLock {
public:
  std::uint64_t enter();
  void leave(std::uint64_t ticket);
  /// Frees the lock whoever holds it; nothing when it is free.
  void giveUp();

private:
  std::mutex m_mutex;  // guards the two fields below
  std::condition_variable m_freed;
  bool m_held = false;
  std::uint64_t m_ticket = 0;  // of the current or last holder
};
