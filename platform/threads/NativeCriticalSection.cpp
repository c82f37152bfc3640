/*
 * Wraps one pthread mutex whose kind is settled at construction by whether a name was given.
 */
#include "platform/threads/NativeCriticalSection.h"

#include <utility>

namespace TamselUtils {

NativeCriticalSection::NativeCriticalSection(std::string name) : m_name(std::move(name)) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // A recursive mutex lets its holder enter again, with one leave for each enter. NativeLock gives
  // no name and so gets the default kind.
  pthread_mutexattr_settype(&attributes, m_name.empty() ? PTHREAD_MUTEX_DEFAULT : PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

NativeCriticalSection::~NativeCriticalSection() {
  pthread_mutex_destroy(&m_mutex);
}

int NativeCriticalSection::enter() {
  return pthread_mutex_lock(&m_mutex);
}

int NativeCriticalSection::leave() {
  return pthread_mutex_unlock(&m_mutex);
}

bool NativeCriticalSection::try_lock() {
  return pthread_mutex_trylock(&m_mutex) == 0;
}

}  // namespace TamselUtils
