#pragma once

#include <chrono>
#include <string>

// System V semaphores shared by the processes of the product. A unit taken or given with SEM_UNDO returns to the
// set when its process ends, however it ends. A creator sets the first values with SETVAL, so they are not undone
// when the creator exits. None of these classes logs, and none is meant to be shared between threads.

/// A cross-process mutex of one user's processes: semaphore 0 counts the attached objects, semaphore 1 is the lock
/// (1 free, 0 taken). No other user can take or change it.
class BraskBinarySemaphore {
public:
  /// Longer than the log file's own lock waits, which a holder may spend inside.
  static constexpr std::chrono::milliseconds kLongestWait{5000};

  BraskBinarySemaphore() = default;
  ~BraskBinarySemaphore() { finalize(); }
  BraskBinarySemaphore(const BraskBinarySemaphore&) = delete;
  BraskBinarySemaphore& operator=(const BraskBinarySemaphore&) = delete;

  /// Attaches to the set of ftok(path, id), creating it free when there is none.
  bool create(const char* path, int id);
  /// Detaches; the last object to detach removes the set.
  bool finalize();
  int getCount();
  /// Frees the lock if this object holds it.
  bool release();
  /// Takes the lock without waiting.
  bool signal();
  /// Takes the lock, waiting at most kLongestWait of the library's clock, and at most os::kStoppingWait once the
  /// calling thread was asked to stop.
  bool tryWait();

private:
  bool take(short flags);

  int m_setId = -1;
  bool m_held = false;
};

/// The flag around every write to the store's log file, one for all processes of the user.
class BraskLoggingFileOperationFlag : public BraskBinarySemaphore {
public:
  static constexpr int kId = 2147483547;

  bool createFlag();
  bool finalizeFlag() { return finalize(); }
  bool startFileOperation() { return tryWait(); }
  bool endFileOperation() { return release(); }
};

/// A flag of this process alone, under the same home folder.
class BraskLoggingBufferOperationFlag : public BraskBinarySemaphore {
public:
  bool createFlag();
  bool finalizeFlag() { return finalize(); }
  bool startBufferOperation() { return tryWait(); }
  bool endBufferOperation() { return release(); }
};

class BraskLockClass {
public:
  virtual ~BraskLockClass() = default;
  virtual bool AcquireLock() = 0;
  virtual bool isLocked() = 0;
  virtual bool releaseLock() = 0;
  bool open() { return false; }
};

/// A machine-wide lock of one unit, never removed.
class BraskSystemLevelDeploymentLock : public BraskLockClass {
public:
  explicit BraskSystemLevelDeploymentLock(int id) : m_id(id) {}
  ~BraskSystemLevelDeploymentLock() override { releaseLock(); }

  bool AcquireLock() override;
  bool isLocked() override;
  bool isLocked2();
  bool waitUntilReleased();
  bool releaseLock() override;

private:
  int m_setId = -1;
  int m_id;
  bool m_locked = false;
};

/// 1: the key is the user's (from the home folder); anything else: machine-wide.
enum LockType { kLockTypeMachine = 0, kLockTypeUser = 1 };

/// A lock that up to `maxHolders` units can hold at once: semaphore 0 holds the free units, semaphore 1 counts the
/// attached objects. The last object destroyed removes the set.
class BraskSemaphoreLock : public BraskLockClass {
public:
  BraskSemaphoreLock(int id, int maxHolders, LockType type);
  ~BraskSemaphoreLock() override;

  /// Takes one more unit, without waiting.
  bool AcquireLock() override;
  /// Whether any object anywhere holds a unit.
  bool isLocked() override;
  bool releaseLock() override;
  int getCurrentLockCount();

private:
  int m_setId = -1;
  int m_id;
  bool m_locked = false;
  int m_maxHolders;
};

/// The home folder whose key the user's semaphores share; "" when there is none.
std::string semaphoreHomeFolder();

/// The folder of machine-wide keys: the product's "/tmp".
std::string semaphoreMachineFolder();
