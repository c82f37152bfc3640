#include "core/CounterUtil.h"

#include <algorithm>
#include <utility>

#include "os/Clock.h"
#include "platform/logging/Log.h"

namespace {

constexpr Log kLog{"CounterUtil"};

using Lock = TamselUtils::AutoAcquireCriticalSection;

}  // namespace

std::time_t libraryWallClock() {
  return static_cast<std::time_t>(os::Clock::unixSeconds());
}

counterItem::counterItem(unsigned long long tickLimit, unsigned long long intervalMs, void (*callback)(counterItem&),
                         periodicSignal signal, bool valid, bool countTicks, WallClock clock)
    : lastFiredTime(clock()),
      intervalSeconds(intervalMs / 1000),
      tickLimit(tickLimit),
      signal(signal),
      callback(callback),
      valid(valid),
      countTicks(countTicks),
      clock(std::move(clock)) {}

void counterItem::setRetryableInterval(const unsigned long long& seconds) {
  retryTime = clock() + static_cast<std::time_t>(seconds);
}

CounterUtil::CounterUtil(unsigned int tickMs, WallClock clock) : m_tickMs(tickMs), m_clock(std::move(clock)) {}

void CounterUtil::registerCallback(unsigned long long intervalMs, void (*callback)(counterItem&), periodicSignal signal,
                                   bool valid, bool countTicks) {
  const Lock lock(m_lock);
  const unsigned long long tickLimit = m_tickMs == 0 ? 0 : intervalMs / m_tickMs;
  m_items.emplace_back(tickLimit, intervalMs, callback, signal, valid, countTicks, m_clock);
}

bool CounterUtil::hasValidItem(periodicSignal signal) {
  const Lock lock(m_lock);
  const counterItem* item = itemFor(signal);
  return item && item->valid;
}

counterItem* CounterUtil::itemFor(periodicSignal signal) {
  // The first live item: acting on one that is already marked would leave a later registration running.
  counterItem* first = nullptr;
  for (counterItem& item : m_items) {
    if (item.signal != signal) continue;
    if (item.valid) return &item;
    if (!first) first = &item;
  }
  return first;
}

void CounterUtil::unregisterCallback(periodicSignal signal) {
  makeItemInvalid(signal);
}

void CounterUtil::makeItemInvalid(periodicSignal signal) {
  const Lock lock(m_lock);
  if (counterItem* item = itemFor(signal)) item->valid = false;
}

void CounterUtil::makeItemValid(periodicSignal signal) {
  const Lock lock(m_lock);
  const auto item = std::ranges::find(m_items, signal, &counterItem::signal);
  if (item == m_items.end()) return;
  item->valid = true;
  item->lastFiredTime = m_clock();
  item->tickCount = 0;
}

void CounterUtil::forceTriggerAndResetTimer(periodicSignal signal) {
  const Lock lock(m_lock);
  if (counterItem* item = itemFor(signal)) item->forceTrigger = true;
}

bool CounterUtil::updateCounterItem(counterItem& item) {
  const Lock lock(m_lock);
  if (!item.valid) return false;
  ++item.tickCount;
  const std::time_t now = m_clock();
  bool due = std::difftime(now, item.lastFiredTime) > static_cast<double>(item.intervalSeconds);
  if (item.countTicks && item.tickCount >= item.tickLimit) due = true;

  if (item.retryTime != 0) {
    if (now < item.retryTime) return false;
    kLog.debug("Retrying periodic signal-> %d again", static_cast<int>(item.signal));
    item.retryTime = 0;
  } else if (!due) {
    return false;
  }
  item.lastFiredTime = now;
  item.tickCount = 0;
  return true;
}

void CounterUtil::periodicRefresh() {
  const Lock lock(m_lock);
  m_inPass = true;
  // By index, and with the end looked at after each item: a callback may append, which moves no item.
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    counterItem& item = m_items[i];
    if (!item.forceTrigger && !updateCounterItem(item)) continue;
    if (item.callback) item.callback(item);
    if (item.forceTrigger) {
      item.forceTrigger = false;
      item.lastFiredTime = m_clock();
      item.tickCount = 0;
    }
  }
  m_inPass = false;
  removeInvalidItems();
}

void CounterUtil::removeInvalidItems() {
  const Lock lock(m_lock);
  if (m_inPass) return;  // the pass removes them when it ends
  std::erase_if(m_items, [](const counterItem& item) { return !item.valid; });
}

std::size_t CounterUtil::size() {
  const Lock lock(m_lock);
  return m_items.size();
}
