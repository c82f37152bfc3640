#include "os/UserSemaphores.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <initializer_list>

#include "os/ProcessTable.h"
#include "os/Stop.h"

namespace os {

namespace {

constexpr int kMode = 0600;                      // only this user's processes may take or change the set
constexpr int kNotOurs = -2;                     // the key holds a set that this user does not alone control
constexpr int kOwnKeys = 8;                      // keys of this user's own tried after the given one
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

/// The `attempt`th key of this user's own for `key`: the same in every process of the user, and never private.
key_t ownKey(key_t key, uid_t user, int attempt) {
  std::uint32_t hash = 2166136261U;  // FNV-1a over the three values' bytes
  for (const std::uint32_t value :
       {static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(user), static_cast<std::uint32_t>(attempt)}) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash = (hash ^ ((value >> shift) & 0xFFU)) * 16777619U;
    }
  }
  const auto mixed = static_cast<key_t>(hash);
  return mixed == IPC_PRIVATE ? key_t{1} : mixed;
}

/// Whether `pid` is a live process of this user.
bool isOursAndLive(pid_t pid) {
  if (pid <= 0) return false;
  const auto entry = processEntry(pid);
  return entry && entry->effectiveUid == ::geteuid();
}

/// Closes a set of this user's that others could change. What they may have left in semaphore `number` is undone:
/// a unit beyond the first value, or a unit short that no live process of this user took.
bool takeBack(int id, semid_ds status, unsigned short number, int firstValue) {
  status.sem_perm.mode = kMode;
  if (::semctl(id, 0, IPC_SET, SemArgument{.status = &status}) == -1) return false;
  const int value = ::semctl(id, number, GETVAL);
  if (value == -1) return false;
  if (value > firstValue || (value < firstValue && !isOursAndLive(::semctl(id, number, GETPID)))) {
    return ::semctl(id, number, SETVAL, SemArgument{.value = firstValue}) == 0;
  }
  return true;
}

/// Whether this user made and owns the set and it has `count` semaphores; one that others could change is closed
/// to them first.
bool isOurs(int id, int count, unsigned short number, int firstValue) {
  semid_ds status{};
  if (::semctl(id, 0, IPC_STAT, SemArgument{.status = &status}) == -1) return false;
  const uid_t self = ::geteuid();
  if (status.sem_perm.uid != self || status.sem_perm.cuid != self ||
      status.sem_nsems != static_cast<unsigned long>(count)) {
    return false;
  }
  return (status.sem_perm.mode & 0077) == 0 || takeBack(id, status, number, firstValue);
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
  return isOurs(id, count, number, firstValue) ? id : kNotOurs;
}

}  // namespace

int userSemaphoreSet(key_t key, int count, unsigned short number, int firstValue) {
  int id = sharedSet(key, count, number, firstValue);
  for (int attempt = 1; id == kNotOurs && attempt <= kOwnKeys; ++attempt) {
    id = sharedSet(ownKey(key, ::geteuid(), attempt), count, number, firstValue);
  }
  return id == kNotOurs ? -1 : id;
}

SemaphoreTake takeSemaphoreUnit(int id, unsigned short number, Clock::TimePoint deadline) {
  while (true) {
    // Counted from the first look that sees the stop: a later cap never lies past the first.
    if (stopRequested()) deadline = std::min(deadline, Clock::after(kStoppingWait));
    const std::chrono::milliseconds left = std::min(Clock::realTimeUntil(deadline), kSlice);
    timespec timeout{.tv_sec = 0, .tv_nsec = std::chrono::nanoseconds(left).count()};
    sembuf operation{number, -1, SEM_UNDO};
    if (::semtimedop(id, &operation, 1, &timeout) == 0) return SemaphoreTake::Taken;
    if (errno != EAGAIN) return SemaphoreTake::Failed;
    if (left == std::chrono::milliseconds(0)) return SemaphoreTake::Busy;
  }
}

}  // namespace os
