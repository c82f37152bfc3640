#include "download/PlatformLock.h"

#include <cstdlib>

namespace {

[[noreturn]] void endProcess(int status) {
  std::exit(status);  // NOLINT(concurrency-mt-unsafe): the process ends here, whatever other threads do
}

}  // namespace

bool PlatformLock::init() {
  pthread_mutexattr_init(&m_attributes);
  pthread_mutexattr_settype(&m_attributes, PTHREAD_MUTEX_RECURSIVE);
  if (pthread_mutex_init(&m_mutex, &m_attributes) != 0) endProcess(-21);
  m_initialized = true;
  return true;
}

void PlatformLock::acquireLock() {
  if (pthread_mutex_lock(&m_mutex) != 0) endProcess(-22);
}

void PlatformLock::freeLock() {
  if (pthread_mutex_unlock(&m_mutex) != 0) endProcess(-23);
}

void PlatformLock::deleteLock() {
  if (pthread_mutex_destroy(&m_mutex) != 0) endProcess(-24);
  pthread_mutexattr_destroy(&m_attributes);
  m_initialized = false;
}
