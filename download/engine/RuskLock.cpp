#include "download/engine/RuskLock.h"

#include <cstdlib>

#include "download/engine/ruskLogger.h"

namespace {

[[noreturn]] void endProcess(const char* reason, int status) {
  ruskLog()->error("", "%s", reason);
  std::exit(status);  // NOLINT(concurrency-mt-unsafe): the process ends here, whatever other threads do
}

}  // namespace

void RuskLock::init() {
  if (pthread_mutex_init(&m_mutex, nullptr) != 0) endProcess("Error initializing mutex", -21);
}

void RuskLock::acquireLock() {
  if (pthread_mutex_lock(&m_mutex) != 0) endProcess("Error acquiring mutex", -22);
}

void RuskLock::freeLock() {
  if (pthread_mutex_unlock(&m_mutex) != 0) endProcess("Error releasing mutex", -23);
}

void RuskLock::deleteLock() {
  if (pthread_mutex_destroy(&m_mutex) != 0) endProcess("Error deleting mutex", -24);
}
