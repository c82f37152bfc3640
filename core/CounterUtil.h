#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>

#include "platform/threads/NativeCriticalSection.h"

/// The periodic timers of the library, one value per kind of work.
enum periodicSignal : std::int32_t {
  FILE_SYNC_PING = 1,
  COMPANION_PROCESS_PING = 2,
  USER_CONTEXT_FETCH = 3,
  PANEL_AUTO_REFRESH = 4,
  ACCESS_TOKEN_REFRESH = 5,
  REFRESH_ANALYTICS = 6,
  IDENTITY_PAGE_LOAD_TIMEOUT = 7,
};

/// Wall-clock seconds. The registry and its items read time only through one of these, so that a test can move it.
using WallClock = std::function<std::time_t()>;

/// The library's clock, in whole seconds of calendar time.
std::time_t libraryWallClock();

/// One registered timer. Callbacks are handed the item itself and may put off its next firing.
struct counterItem {
  counterItem(unsigned long long tickLimit, unsigned long long intervalMs, void (*callback)(counterItem&),
              periodicSignal signal, bool valid, bool countTicks, WallClock clock = libraryWallClock);

  /// Holds the item back for `seconds`, after which it fires once whatever its interval says.
  void setRetryableInterval(const unsigned long long& seconds);

  std::time_t lastFiredTime;
  unsigned long long intervalSeconds;
  unsigned long long tickCount = 0;
  unsigned long long tickLimit;
  std::time_t retryTime = 0;
  bool forceTrigger = false;
  periodicSignal signal;
  void (*callback)(counterItem&);
  bool valid;
  bool countTicks;
  WallClock clock;
};

/// The registry of periodic work, pumped by the periodic refresh thread.
///
/// Any thread may call it. Every operation, and a whole pass with its callbacks, runs under the registry's recursive
/// lock, so a callback may register, unregister or force items of the same registry, and whoever touches the registry
/// during a pass waits for the pass to end. Items live in storage that a registration does not move, so the item a
/// callback holds stays valid while that callback registers more.
class CounterUtil {
public:
  explicit CounterUtil(unsigned int tickMs, WallClock clock = libraryWallClock);
  CounterUtil(const CounterUtil&) = delete;
  CounterUtil& operator=(const CounterUtil&) = delete;

  /// Appends an item; a signal registered twice has two items.
  void registerCallback(unsigned long long intervalMs, void (*callback)(counterItem&), periodicSignal signal,
                        bool valid, bool countTicks);
  void unregisterCallback(periodicSignal signal);
  /// Marks the signal's item for removal at the end of the next pass.
  void makeItemInvalid(periodicSignal signal);
  /// Brings the signal's first item back before a pass removes it, and restarts its interval.
  void makeItemValid(periodicSignal signal);
  /// Fires the signal's item on the next pass and restarts its interval afterwards.
  void forceTriggerAndResetTimer(periodicSignal signal);

  /// Counts one pass for `item`; true when it fires now.
  bool updateCounterItem(counterItem& item);
  /// One pass: fires every item that is due, forced or at the end of its retry wait, then drops invalid items.
  void periodicRefresh();
  void removeInvalidItems();

  /// Whether the signal has an item that is not marked for removal.
  bool hasValidItem(periodicSignal signal);

  /// The number of items, invalid ones included.
  std::size_t size();

  /// The lock of every operation and pass. Whoever holds a lock that a callback also takes locks this one first.
  TamselUtils::NativeCriticalSection& lock() { return m_lock; }

private:
  /// The item that the operations on a signal act on: its first live item, else its first item, else null.
  counterItem* itemFor(periodicSignal signal);

  std::deque<counterItem> m_items;  // in registration order; guarded by m_lock
  bool m_inPass = false;            // guarded by m_lock; no item is erased while a pass walks them
  TamselUtils::NativeCriticalSection m_lock{"TESSEL.HEARTH.CORE.COUNTER.LOCK.ID"};
  unsigned int m_tickMs;
  WallClock m_clock;
};
