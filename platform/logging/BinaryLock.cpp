#include "platform/logging/BinaryLock.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include <algorithm>
#include <cerrno>

#include "os/Clock.h"
#include "os/Stop.h"

namespace tamsel {

namespace {

constexpr unsigned short kAttachCount = 0;
constexpr unsigned short kLock = 1;
constexpr int kMode = 0600;                      // only this user's processes may take or change the lock
constexpr int kNotOurs = -2;                     // the key holds a set that this user does not alone control
constexpr std::chrono::milliseconds kSlice{50};  // how often a wait looks at the clock and for a stop

// The argument of semctl, which the caller declares.
union SemArgument {
  int value;
  semid_ds* status;
};

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

// The thread sanitizer does not see a semaphore of the system as a lock; this tells it what the lock orders.
void* syncPointOf(int id) {
  static char points[64];
  return &points[static_cast<unsigned>(id) % sizeof points];
}
void acquired(int id) {
  __tsan_acquire(syncPointOf(id));
}
void releasing(int id) {
  __tsan_release(syncPointOf(id));
}
#else
void acquired(int) {}
void releasing(int) {}
#endif

bool change(int id, unsigned short semaphore, short by, short flags) {
  sembuf operation{semaphore, by, flags};
  return ::semop(id, &operation, 1) == 0;
}

/// A new set whose lock is free; -1 when it cannot be made, with errno from the creation.
int newSet(key_t key, int flags) {
  const int id = ::semget(key, 2, flags | kMode);
  if (id == -1) return -1;
  SemArgument free{.value = 1};
  if (::semctl(id, kLock, SETVAL, free) == -1) {
    errno = 0;
    return -1;
  }
  return id;
}

/// Whether this user made and owns the set and no other user may change it. A set of this user's that others may
/// change, as older builds made them, is closed to them first.
bool isOurs(int id) {
  semid_ds status{};
  if (::semctl(id, 0, IPC_STAT, SemArgument{.status = &status}) == -1) return false;
  const uid_t self = ::geteuid();
  if (status.sem_perm.uid != self || status.sem_perm.cuid != self || status.sem_nsems != 2) return false;
  if ((status.sem_perm.mode & 0077) == 0) return true;
  status.sem_perm.mode = kMode;
  return ::semctl(id, 0, IPC_SET, SemArgument{.status = &status}) == 0;
}

/// The set of `key` that every process of this user finds, made when there is none; kNotOurs when another user
/// holds the key, -1 on any other failure.
int sharedSet(key_t key) {
  int id = ::semget(key, 0, 0);
  if (id == -1 && errno == ENOENT) {
    id = newSet(key, IPC_CREAT | IPC_EXCL);
    if (id != -1) return id;
    // Another process made it at this moment: use it as it is.
    if (errno == EEXIST) id = ::semget(key, 0, 0);
  }
  if (id == -1) return errno == EACCES ? kNotOurs : -1;
  return isOurs(id) ? id : kNotOurs;
}

}  // namespace

BinaryLock::~BinaryLock() {
  if (m_id != -1) finalize();
}

bool BinaryLock::create(const std::string& path, int projectId) {
  if (m_id != -1) return true;
  const key_t key = ::ftok(path.c_str(), projectId);
  if (key == -1) return false;

  int id = sharedSet(key);
  // No other user may hold up or steer this user's lines; a set of this process's own still orders its threads.
  if (id == kNotOurs) id = newSet(IPC_PRIVATE, 0);
  if (id == -1) return false;
  // The count outlives a process that ends attached, so it carries no undo.
  if (!change(id, kAttachCount, 1, IPC_NOWAIT)) return false;
  m_id = id;
  return true;
}

bool BinaryLock::wait() {
  if (m_id == -1) return false;
  const os::Clock::TimePoint deadline = os::Clock::after(kLongestWait);
  while (true) {
    const bool onlyTry = m_stuck || os::stopRequested();
    const std::chrono::milliseconds left =
        onlyTry ? std::chrono::milliseconds(0) : std::min(os::Clock::realTimeUntil(deadline), kSlice);
    timespec timeout{.tv_sec = 0, .tv_nsec = std::chrono::nanoseconds(left).count()};
    sembuf operation{kLock, -1, SEM_UNDO};
    if (::semtimedop(m_id, &operation, 1, &timeout) == 0) break;
    if (errno != EAGAIN) return false;
    if (left == std::chrono::milliseconds(0)) {
      // A holder that keeps the lock this long is stuck: the lines that follow do not wait for it again.
      if (!onlyTry) m_stuck = true;
      return false;
    }
  }
  m_stuck = false;
  acquired(m_id);
  return true;
}

bool BinaryLock::release() {
  if (m_id == -1) return false;
  releasing(m_id);
  return change(m_id, kLock, 1, SEM_UNDO);
}

bool BinaryLock::signal() {
  if (m_id == -1 || !change(m_id, kLock, -1, IPC_NOWAIT | SEM_UNDO)) return false;
  m_stuck = false;
  acquired(m_id);
  return true;
}

int BinaryLock::getReferenceCount() {
  if (m_id == -1) return -1;
  return ::semctl(m_id, kAttachCount, GETVAL);
}

bool BinaryLock::finalize() {
  if (m_id == -1) return true;
  const int id = m_id;
  m_id = -1;
  if (!change(id, kAttachCount, -1, IPC_NOWAIT)) return false;
  if (::semctl(id, kAttachCount, GETVAL) != 0) return true;
  return ::semctl(id, 0, IPC_RMID) == 0;
}

}  // namespace tamsel
