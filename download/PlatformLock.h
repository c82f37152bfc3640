#pragma once

#include <pthread.h>

/// A recursive mutex that ends the process when the system refuses one of its operations: the callers have no
/// way to go on without it. Constructing and destroying it do nothing; `init` comes before the first use and
/// `deleteLock` after the last.
class PlatformLock {
public:
  PlatformLock() = default;
  ~PlatformLock() = default;
  PlatformLock(const PlatformLock&) = delete;
  PlatformLock& operator=(const PlatformLock&) = delete;

  /// True; the process exits with -21 when the mutex cannot be made.
  bool init();
  /// Exits with -22 on failure.
  void acquireLock();
  /// Exits with -23 on failure.
  void freeLock();
  /// Exits with -24 when the mutex cannot be destroyed.
  void deleteLock();

  // For std::lock_guard and std::unique_lock.
  void lock() { acquireLock(); }
  void unlock() { freeLock(); }

private:
  bool m_initialized = false;
  pthread_mutex_t m_mutex{};
  pthread_mutexattr_t m_attributes{};
};
