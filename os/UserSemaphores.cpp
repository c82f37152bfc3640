#include "os/UserSemaphores.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "os/Stop.h"

namespace os {

namespace {

constexpr int kMode = 0600;                      // only this user's processes may take or change the set
constexpr int kNotOurs = -2;                     // the key holds a set that this user does not alone control
constexpr std::chrono::milliseconds kSlice{50};  // how often a wait looks at the clock and for a stop

// The argument of semctl, which the caller declares.
union SemArgument {
  int value;
  semid_ds* status;
};

/// A new set with its first value; -1 when it cannot be made, with errno from the creation.
int newSet(key_t key, int count, unsigned short number, int firstValue, int flags) {
  const int id = ::semget(key, count, flags | kMode);
  if (id == -1) return -1;
  if (::semctl(id, number, SETVAL, SemArgument{.value = firstValue}) == 0) return id;
  // Nobody may wait on a set that never got its first value.
  ::semctl(id, 0, IPC_RMID);
  errno = 0;
  return -1;
}

/// Whether this user made and owns the set, it has `count` semaphores, and no other user may change it. A set that
/// others could change may hold whatever values they left, so closing it to them now would not make it sound.
bool isOurs(int id, int count) {
  semid_ds status{};
  if (::semctl(id, 0, IPC_STAT, SemArgument{.status = &status}) == -1) return false;
  const uid_t self = ::geteuid();
  return status.sem_perm.uid == self && status.sem_perm.cuid == self &&
         status.sem_nsems == static_cast<unsigned long>(count) && (status.sem_perm.mode & 0077) == 0;
}

/// The set of `key` that every process of this user finds; kNotOurs when another user holds the key, -1 on any
/// other failure.
int sharedSet(key_t key, int count, unsigned short number, int firstValue) {
  int id = ::semget(key, 0, 0);
  if (id == -1 && errno == ENOENT) {
    id = newSet(key, count, number, firstValue, IPC_CREAT | IPC_EXCL);
    if (id != -1) return id;
    // Another process made it at this moment: use it as it is.
    if (errno == EEXIST) id = ::semget(key, 0, 0);
  }
  if (id == -1) return errno == EACCES ? kNotOurs : -1;
  return isOurs(id, count) ? id : kNotOurs;
}

}  // namespace

int userSemaphoreSet(key_t key, int count, unsigned short number, int firstValue) {
  const int id = sharedSet(key, count, number, firstValue);
  return id == kNotOurs ? newSet(IPC_PRIVATE, count, number, firstValue, 0) : id;
}

SemaphoreTake takeSemaphoreUnit(int id, unsigned short number, Clock::TimePoint deadline) {
  while (true) {
    const std::chrono::milliseconds left =
        stopRequested() ? std::chrono::milliseconds(0) : std::min(Clock::realTimeUntil(deadline), kSlice);
    timespec timeout{.tv_sec = 0, .tv_nsec = std::chrono::nanoseconds(left).count()};
    sembuf operation{number, -1, SEM_UNDO};
    if (::semtimedop(id, &operation, 1, &timeout) == 0) return SemaphoreTake::Taken;
    if (errno != EAGAIN) return SemaphoreTake::Failed;
    if (left == std::chrono::milliseconds(0)) return SemaphoreTake::Busy;
  }
}

}  // namespace os
