#include "platform/logging/BinaryLock.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include "os/Clock.h"
#include "os/Stop.h"
#include "os/UserSemaphores.h"
#include "platform/threads/NativeThread.h"

namespace tamsel {

namespace {

constexpr unsigned short kAttachCount = 0;
constexpr unsigned short kLock = 1;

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

}  // namespace

BinaryLock::~BinaryLock() {
  if (m_id != -1) finalize();
}

bool BinaryLock::create(const std::string& path, int projectId) {
  if (m_id != -1 || m_ownLock) return true;
  const key_t key = ::ftok(path.c_str(), projectId);
  if (key == -1) return false;

  // No other user may hold up or steer this user's lines; a set of this process's own still orders its threads.
  const int id = os::userSemaphoreSet(key, 2, kLock, 1);
  if (id == -1) {
    m_ownLock = std::make_unique<std::binary_semaphore>(1);
    return true;
  }
  // The count outlives a process that ends attached, so it carries no undo.
  if (!change(id, kAttachCount, 1, IPC_NOWAIT)) return false;
  m_id = id;
  return true;
}

bool BinaryLock::wait() {
  // While the library is going away, the thread that tears it down waits no longer than the threads it stops.
  const bool tearingDown = TamselUtils::NativeThread::stoppingAll();
  if (m_ownLock) {
    if (tearingDown || os::stopRequested()) {
      return m_ownLock->try_acquire_for(os::Clock::realTimeUntil(os::Clock::after(os::kStoppingWait)));
    }
    m_ownLock->acquire();
    return true;
  }
  if (m_id == -1) return false;
  const bool onlyTry = m_stuck;
  const os::SemaphoreTake taken = os::takeSemaphoreUnit(m_id, kLock,
                                                        onlyTry       ? os::Clock::now()
                                                        : tearingDown ? os::Clock::after(os::kStoppingWait)
                                                                      : os::Clock::after(kLongestWait));
  if (taken != os::SemaphoreTake::Taken) {
    // A holder that keeps the lock this long, or past a stopping thread's shorter wait, is stuck: the lines that
    // follow do not wait for it again.
    if (taken == os::SemaphoreTake::Busy && !onlyTry) m_stuck = true;
    return false;
  }
  m_stuck = false;
  acquired(m_id);
  return true;
}

bool BinaryLock::release() {
  if (m_ownLock) {
    m_ownLock->release();
    return true;
  }
  if (m_id == -1) return false;
  releasing(m_id);
  return change(m_id, kLock, 1, SEM_UNDO);
}

bool BinaryLock::signal() {
  if (m_ownLock) return m_ownLock->try_acquire();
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
  m_ownLock.reset();
  if (m_id == -1) return true;
  const int id = m_id;
  m_id = -1;
  if (!change(id, kAttachCount, -1, IPC_NOWAIT)) return false;
  if (::semctl(id, kAttachCount, GETVAL) != 0) return true;
  return ::semctl(id, 0, IPC_RMID) == 0;
}

}  // namespace tamsel
