#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "os/Condition.h"

/// The one budget of connections and descriptors that the three detect listeners share. It stays well below the
/// process's descriptor limit, so that no burst of pages makes the host's own opens fail. When it is spent, the
/// oldest connection whose peer has sent nothing gives way to the new one: pages that hold silent connections
/// cannot keep out a page that speaks. When every connection has spoken, the oldest of those that have moved no
/// bytes for a while gives way; a connection that moved bytes recently never does, and while only such are left a
/// new connection is refused. Any thread may call it.
class DetectConnectionBudget {
  struct Share;

public:
  /// One connection's share; gives it back when it goes.
  class Ticket {
  public:
    Ticket(DetectConnectionBudget& budget, std::shared_ptr<Share> share);
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    /// Bytes have moved on the connection: it gives way to no other for a while.
    void heard();
    /// Whether the connection was asked to give way; it is then to end at once.
    bool evicted() const;

  private:
    DetectConnectionBudget& m_budget;
    std::shared_ptr<Share> m_share;
  };

  /// Connections served at once, across the listeners.
  static constexpr std::size_t kMaxConnections = 256;
  /// Connections that have given way still hold their threads and descriptors for a moment: these many more may be
  /// on their way out beside a full budget.
  static constexpr std::size_t kLeavingConnections = 32;
  /// A connection that has moved bytes within this long is live, and never gives way.
  static constexpr std::chrono::milliseconds kLiveFor = 5s;

  static DetectConnectionBudget& shared();

  /// A share for a connection that holds `descriptors` descriptors, `client` (the peer's socket) among them. `evict`
  /// asks the connection to end; it is called under the budget's lock and must be brief. Null when there is no
  /// room, not even once a connection has given way.
  std::unique_ptr<Ticket> admit(int client, std::size_t descriptors, std::function<void()> evict);

  /// The descriptors that the connections may hold together: a quarter of the process's soft limit.
  static std::size_t descriptorLimit();
  /// Connections that hold a share, those giving way included.
  std::size_t connections() const;

private:
  struct Share {
    int client = -1;
    std::size_t descriptors = 0;
    std::function<void()> evict;
    std::atomic<bool> heard = false;
    std::atomic<os::Clock::Duration::rep> lastHeard{0};  // since the clock's epoch
    bool evicted = false;                                // under the budget's mutex
  };

  bool fits(std::size_t descriptors, bool includeEvicted) const;
  /// Asks the oldest silent connection to give way, or when none is silent the oldest that is not live; false when
  /// there is none left to ask.
  bool evictOne();
  void release(const std::shared_ptr<Share>& share);

  mutable std::mutex m_mutex;                  // guards the list and the counts
  std::list<std::shared_ptr<Share>> m_shares;  // oldest first
  std::size_t m_liveConnections = 0;           // shares not asked to give way
  std::size_t m_liveDescriptors = 0;
  std::size_t m_allDescriptors = 0;
  os::Condition m_released;
};
