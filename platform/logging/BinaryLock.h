#pragma once

#include <string>

namespace tamsel {

/// Serialises the writing of one log file between all threads of all processes that log to it: a System V semaphore
/// set found through a key made from the file's path. Semaphore 0 counts the attached lock objects; semaphore 1 is
/// the lock, changed with undo so that a holder that dies gives it back. The lock is not recursive.
/// One object is used by one owner; the semaphore operations themselves may come from any thread.
class BinaryLock {
public:
  BinaryLock() = default;
  ~BinaryLock();
  BinaryLock(const BinaryLock&) = delete;
  BinaryLock& operator=(const BinaryLock&) = delete;

  /// Attaches to the set of `path`, which must exist; true also when already attached.
  bool create(const std::string& path, int projectId);
  /// Takes the lock, blocking; false when interrupted or not attached.
  bool wait();
  bool release();
  /// Takes the lock only when it is free at once.
  bool signal();
  /// The number of attached lock objects in all processes, or -1 when not attached.
  int getReferenceCount();
  /// Detaches; the last one removes the set.
  bool finalize();

  int id() const { return m_id; }

private:
  int m_id = -1;
};

}  // namespace tamsel
