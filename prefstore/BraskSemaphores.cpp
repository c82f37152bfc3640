#include "prefstore/BraskSemaphores.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cerrno>

#include "include/vesk_native.h"
#include "os/Clock.h"
#include "os/Root.h"
#include "os/UserSemaphores.h"

namespace {

constexpr int kSetMode = 0666;
constexpr int kBufferFlagAvoidedId = 57445459;

union SemaphoreArgument {
  int value;
  semid_ds* status;
  unsigned short* values;
};

/// Adds `change` to semaphore `number` of the set.
bool add(int setId, unsigned short number, short change, short flags) {
  sembuf operation{number, change, static_cast<short>(flags | SEM_UNDO)};
  int result = 0;
  do {
    result = ::semop(setId, &operation, 1);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

int valueOf(int setId, int number) {
  return ::semctl(setId, number, GETVAL);
}

bool setValue(int setId, int number, int value) {
  SemaphoreArgument argument{};
  argument.value = value;
  return ::semctl(setId, number, SETVAL, argument) == 0;
}

void removeSet(int setId) {
  ::semctl(setId, 0, IPC_RMID);
}

/// Attaches to the set of `key`, or creates it and gives semaphore `number` its first `value`. Only the creator
/// sets that value, so two processes starting at once cannot give two units.
int attachOrCreate(key_t key, int count, int number, int value) {
  const int created = ::semget(key, count, IPC_CREAT | IPC_EXCL | kSetMode);
  if (created >= 0) {
    if (setValue(created, number, value)) return created;
    removeSet(created);
    return -1;
  }
  return errno == EEXIST ? ::semget(key, count, 0) : -1;
}

key_t keyFor(const std::string& path, int id) {
  return path.empty() ? -1 : ::ftok(path.c_str(), id);
}

}  // namespace

std::string semaphoreHomeFolder() {
  std::string home;
  return utilGetUserFolderPath(home) ? home : "";
}

std::string semaphoreMachineFolder() {
  return os::temporaryFolder();
}

// BraskBinarySemaphore

bool BraskBinarySemaphore::create(const char* path, int id) {
  if (m_setId >= 0) return true;
  if (!path) return false;
  const key_t key = keyFor(path, id);
  if (key == -1) return false;
  // Only this user's processes may hold up or change the store's log; another user's set under the key is not used.
  const int setId = os::userSemaphoreSet(key, 2, 1, 1);
  if (setId < 0 || !add(setId, 0, 1, 0)) return false;
  m_setId = setId;
  return true;
}

bool BraskBinarySemaphore::finalize() {
  if (m_setId < 0) return true;
  release();
  if (!add(m_setId, 0, -1, IPC_NOWAIT)) return false;
  if (valueOf(m_setId, 0) == 0) removeSet(m_setId);
  m_setId = -1;
  return true;
}

int BraskBinarySemaphore::getCount() {
  return m_setId < 0 ? -1 : valueOf(m_setId, 1);
}

bool BraskBinarySemaphore::take(short flags) {
  if (m_setId < 0 || !add(m_setId, 1, -1, flags)) return false;
  m_held = true;
  return true;
}

bool BraskBinarySemaphore::tryWait() {
  if (m_setId < 0 || os::takeSemaphoreUnit(m_setId, 1, os::Clock::after(kLongestWait)) != os::SemaphoreTake::Taken) {
    return false;
  }
  m_held = true;
  return true;
}

bool BraskBinarySemaphore::signal() {
  return take(IPC_NOWAIT);
}

bool BraskBinarySemaphore::release() {
  if (!m_held) return true;
  m_held = false;
  if (m_setId >= 0 && add(m_setId, 1, 1, 0)) return true;
  m_held = true;
  return false;
}

bool BraskLoggingFileOperationFlag::createFlag() {
  return create(semaphoreHomeFolder().c_str(), kId);
}

bool BraskLoggingBufferOperationFlag::createFlag() {
  const std::string home = semaphoreHomeFolder();
  const key_t avoided[] = {keyFor(home, BraskLoggingFileOperationFlag::kId), keyFor(home, kBufferFlagAvoidedId)};
  for (int id = ::getpid(); id > 0; ++id) {
    const key_t key = keyFor(home, id);
    if (key != avoided[0] && key != avoided[1]) return create(home.c_str(), id);
  }
  return false;
}

// BraskSystemLevelDeploymentLock

bool BraskSystemLevelDeploymentLock::AcquireLock() {
  if (m_locked) return true;
  const key_t key = keyFor(semaphoreMachineFolder(), m_id);
  if (key == -1) return false;
  m_setId = attachOrCreate(key, 1, 0, 1);
  if (m_setId < 0) return false;
  if (!add(m_setId, 0, -1, IPC_NOWAIT)) return false;
  m_locked = true;
  return true;
}

bool BraskSystemLevelDeploymentLock::isLocked() {
  if (!AcquireLock()) return true;
  releaseLock();
  return false;
}

bool BraskSystemLevelDeploymentLock::isLocked2() {
  const int setId = ::semget(keyFor(semaphoreMachineFolder(), m_id), 1, 0);
  return setId >= 0 && valueOf(setId, 0) == 0;
}

bool BraskSystemLevelDeploymentLock::waitUntilReleased() {
  const int setId = ::semget(keyFor(semaphoreMachineFolder(), m_id), 1, 0);
  if (setId < 0) return true;
  return add(setId, 0, -1, 0) && add(setId, 0, 1, 0);
}

bool BraskSystemLevelDeploymentLock::releaseLock() {
  if (!m_locked) return true;
  if (m_setId < 0) return false;
  if (!add(m_setId, 0, 1, 0)) return false;
  m_setId = -1;
  m_locked = false;
  return true;
}

// BraskSemaphoreLock

BraskSemaphoreLock::BraskSemaphoreLock(int id, int maxHolders, LockType type) : m_id(id), m_maxHolders(maxHolders) {
  const key_t key = keyFor(type == kLockTypeUser ? semaphoreHomeFolder() : semaphoreMachineFolder(), id);
  if (key == -1) return;
  const int setId = attachOrCreate(key, 2, 0, maxHolders);
  if (setId >= 0 && add(setId, 1, 1, 0)) m_setId = setId;
}

BraskSemaphoreLock::~BraskSemaphoreLock() {
  if (m_setId >= 0 && add(m_setId, 1, -1, IPC_NOWAIT) && valueOf(m_setId, 1) == 0) removeSet(m_setId);
}

bool BraskSemaphoreLock::AcquireLock() {
  if (m_setId < 0 || !add(m_setId, 0, -1, IPC_NOWAIT)) return false;
  m_locked = true;
  return true;
}

bool BraskSemaphoreLock::isLocked() {
  return m_setId >= 0 && valueOf(m_setId, 0) < m_maxHolders;
}

bool BraskSemaphoreLock::releaseLock() {
  if (!m_locked) return true;
  if (m_setId < 0 || !add(m_setId, 0, 1, 0)) return false;
  m_locked = false;
  return true;
}

int BraskSemaphoreLock::getCurrentLockCount() {
  return m_setId < 0 ? 0 : valueOf(m_setId, 0);
}
