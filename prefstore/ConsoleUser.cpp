#include "prefstore/ConsoleUser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "os/Immortal.h"
#include "os/Root.h"

namespace {

std::recursive_mutex& switchLock() {
  static os::Immortal<std::recursive_mutex> lock;
  return *lock;
}

}  // namespace

ConsoleUserScope::ConsoleUserScope() {
  switchLock().lock();
  struct stat home {};
  if (::stat(os::homeFolder().c_str(), &home) != 0 || home.st_uid == ::geteuid()) return;
  const uid_t current = ::geteuid();
  if (::seteuid(home.st_uid) == 0) {
    m_saved = current;
  } else {
    m_ok = false;
  }
}

ConsoleUserScope::~ConsoleUserScope() {
  if (m_saved != static_cast<uid_t>(-1)) static_cast<void>(::seteuid(m_saved));
  switchLock().unlock();
}
