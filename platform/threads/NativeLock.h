#pragma once

#include <cerrno>

#include "platform/threads/NativeCriticalSection.h"

namespace Tamsel_NativeLock {

/// A plain mutex whose operations return the system's result, 0 for success.
class NativeLock {
public:
  int acquireLock() { return m_section.enter(); }
  int tryAquireLock() { return m_section.try_lock() ? 0 : EBUSY; }
  int freeLock() { return m_section.leave(); }

  // For std::lock_guard.
  void lock() { acquireLock(); }
  void unlock() { freeLock(); }

private:
  TamselUtils::NativeCriticalSection m_section;
};

}  // namespace Tamsel_NativeLock
