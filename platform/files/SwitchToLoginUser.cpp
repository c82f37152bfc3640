#include "platform/files/SwitchToLoginUser.h"

#include <unistd.h>

#include <tuple>

#include "os/ConsoleUser.h"
#include "os/Immortal.h"
#include "platform/threads/NativeCriticalSection.h"

namespace TamselUtils {

NativeCriticalSection& SwitchToLoginUser::criticalSection() {
  static os::Immortal<NativeCriticalSection> lock("SwitchToLoginUserCriticalSection");
  return *lock;
}

SwitchToLoginUser::SwitchToLoginUser() {
  criticalSection().enter();
  const auto user = os::consoleUser();
  const uid_t current = ::geteuid();
  if (!user || user->userId == current) return;
  m_savedUserId = static_cast<std::int32_t>(current);
  // Without the right to switch we stay who we are, and restoring is then harmless.
  std::ignore = ::seteuid(user->userId);
}

SwitchToLoginUser::~SwitchToLoginUser() {
  if (switched()) std::ignore = ::seteuid(static_cast<uid_t>(m_savedUserId));
  criticalSection().leave();
}

}  // namespace TamselUtils
