#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <string>

namespace tamsel {

/// Serialises the writing of one log file between all threads of all processes of one user that log to it: a System
/// V semaphore set found through a key made from the file's path. Semaphore 0 counts the attached lock objects;
/// semaphore 1 is the lock, changed with undo so that a holder that dies gives it back. The lock is not recursive.
/// Only this user's processes can change the set. Where another user holds the key, the user's processes share a set
/// under a key of their own; a lock of the process's own orders its lines alone only when no such set can be had.
/// One object is used by one owner; the semaphore operations themselves may come from any thread.
class BinaryLock {
public:
  BinaryLock() = default;
  ~BinaryLock();
  BinaryLock(const BinaryLock&) = delete;
  BinaryLock& operator=(const BinaryLock&) = delete;

  /// Attaches to the set of `path`, which must exist; true also when already attached.
  bool create(const std::string& path, int projectId);
  /// Takes the lock, waiting at most kLongestWait of the library's clock, or the far shorter os::kStoppingWait once
  /// the calling thread was asked to stop or while the library's threads are all being stopped; false when that
  /// passed, when interrupted or when not attached. Once a wait has run out, later ones only try, until the lock is
  /// taken again.
  bool wait();
  bool release();
  /// Takes the lock only when it is free at once.
  bool signal();
  /// The number of attached lock objects in all processes, or -1 when not attached.
  int getReferenceCount();
  /// Detaches; the last one removes the set.
  bool finalize();

  int id() const { return m_id; }

  static constexpr std::chrono::milliseconds kLongestWait{2000};

private:
  int m_id = -1;
  std::unique_ptr<std::binary_semaphore> m_ownLock;  // stands in for the set when none could be had
  std::atomic<bool> m_stuck = false;                 // a wait ran out and no wait has taken the lock since
};

}  // namespace tamsel
