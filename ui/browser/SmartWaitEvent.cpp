#include "ui/browser/SmartWaitEvent.h"

#include "platform/logging/Log.h"

namespace {
constexpr Log kLog{"JSManagerSmartWaitEvent"};
}

SmartWaitEvent::SmartWaitEvent(TamselUtils::NativeCriticalSection* lock)
    : m_lock(lock), m_event(std::make_shared<TamselUtils::Event>()) {}

SmartWaitEvent::~SmartWaitEvent() {
  SetEvent();
}

std::shared_ptr<TamselUtils::Event> SmartWaitEvent::currentEvent() const {
  const std::lock_guard lock(m_eventMutex);
  return m_event;
}

void SmartWaitEvent::SetEvent() {
  const TamselUtils::AutoAcquireCriticalSection lock(*m_lock);
  if (m_isSet) return;
  const auto event = currentEvent();
  event->set();
  m_result = 0;
  m_isSet = true;
  kLog.info("SmartWaitEvent::SetEvent(): isSet: %d, waitEvent: %p", 1, static_cast<void*>(event.get()));
}

void SmartWaitEvent::ResetEvent() {
  const TamselUtils::AutoAcquireCriticalSection lock(*m_lock);
  SetEvent();  // a thread that still waits is released first; it keeps the old event
  auto fresh = std::make_shared<TamselUtils::Event>();
  void* shown = fresh.get();
  {
    const std::lock_guard eventLock(m_eventMutex);
    m_event.swap(fresh);
  }
  m_isSet = false;
  kLog.info("SmartWaitEvent::ResetEvent(): isSet: %d, waitEvent: %p", 0, shown);
}

int SmartWaitEvent::Wait(unsigned int milliseconds) {
  if (m_isSet) {
    kLog.info("SmartWaitEvent::Wait(): isSet: %d, waitEvent: %p: already signaled", 1,
              static_cast<void*>(currentEvent().get()));
    return m_result;
  }
  // Taken after the look at the flag: a set in between signals this very event.
  const auto event = currentEvent();
  const TamselUtils::Event::Result result =
      milliseconds == 0 ? event->wait() : event->wait(std::chrono::milliseconds(milliseconds));
  m_result = static_cast<int>(result);
  kLog.info("SmartWaitEvent::Wait(): isSet: %d, waitEvent: %p: signaled", m_isSet ? 1 : 0,
            static_cast<void*>(event.get()));
  return static_cast<int>(result);
}
