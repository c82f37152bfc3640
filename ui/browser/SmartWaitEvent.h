#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/threads/Event.h"
#include "platform/threads/NativeCriticalSection.h"

/// A latch over an auto-reset event: once set, every later wait returns at once until it is reset. It remembers
/// the result of the last wait: 0 signalled, 1 timed out, 2 failed (the waiting thread was asked to stop).
///
/// Set and reset run under the shared recursive lock given at construction; waits take it not. One thread waits
/// at a time. A reset releases that waiter before it puts a fresh event in place, and the waiter keeps the event it
/// waits on alive, so the reset never frees it under the waiter.
class SmartWaitEvent {
public:
  explicit SmartWaitEvent(TamselUtils::NativeCriticalSection* lock);
  /// Releases a waiter.
  ~SmartWaitEvent();
  SmartWaitEvent(const SmartWaitEvent&) = delete;
  SmartWaitEvent& operator=(const SmartWaitEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  /// Releases the waiter once and leaves the latch as it is; the waiter looks again why it woke.
  void Wake() { currentEvent()->set(); }
  /// 0 milliseconds waits without a limit.
  int Wait(unsigned int milliseconds);

  bool isSet() const { return m_isSet; }

private:
  std::shared_ptr<TamselUtils::Event> currentEvent() const;

  TamselUtils::NativeCriticalSection* m_lock;  // not owned
  mutable std::mutex m_eventMutex;             // a leaf: guards the pointer below while it is copied or replaced
  std::shared_ptr<TamselUtils::Event> m_event;
  std::atomic<int> m_result = 0;
  std::atomic<bool> m_isSet = false;
};
