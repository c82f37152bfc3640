#pragma once

#include <pthread.h>

#include <string>

namespace TamselUtils {

/// A lock that is recursive when it has a name, and a plain mutex when it has none.
class NativeCriticalSection {
public:
  explicit NativeCriticalSection(std::string name = "");
  ~NativeCriticalSection();
  NativeCriticalSection(const NativeCriticalSection&) = delete;
  NativeCriticalSection& operator=(const NativeCriticalSection&) = delete;

  /// Both return the system's result, 0 for success.
  int enter();
  int leave();

  // For std::unique_lock.
  void lock() { enter(); }
  void unlock() { leave(); }
  bool try_lock();

private:
  const std::string m_name;
  pthread_mutex_t m_mutex{};
};

/// Holds a critical section for a scope.
class AutoAcquireCriticalSection {
public:
  [[nodiscard]] explicit AutoAcquireCriticalSection(NativeCriticalSection& section) : m_section(section) {
    m_section.enter();
  }
  ~AutoAcquireCriticalSection() { m_section.leave(); }
  AutoAcquireCriticalSection(const AutoAcquireCriticalSection&) = delete;
  AutoAcquireCriticalSection& operator=(const AutoAcquireCriticalSection&) = delete;

private:
  NativeCriticalSection& m_section;
};

}  // namespace TamselUtils
