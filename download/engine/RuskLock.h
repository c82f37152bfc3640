#pragma once

#include <pthread.h>

/// One plain (not recursive) mutex. The engine cannot go on without its locks: when the system refuses an operation,
/// the reason goes to the engine log and the process exits with -21 (init), -22 (lock), -23 (unlock) or -24
/// (delete). Constructing and destroying do nothing; the owner calls `init` and `deleteLock`.
class RuskLock {
public:
  RuskLock() = default;
  RuskLock(const RuskLock&) = delete;
  RuskLock& operator=(const RuskLock&) = delete;

  void init();
  void acquireLock();
  void freeLock();
  void deleteLock();

  // For std::lock_guard and std::unique_lock.
  void lock() { acquireLock(); }
  void unlock() { freeLock(); }

private:
  pthread_mutex_t m_mutex{};
};

/// A RuskLock that is initialised and deleted with its owner.
class OwnedRuskLock : public RuskLock {
public:
  OwnedRuskLock() { init(); }
  ~OwnedRuskLock() { deleteLock(); }
};
