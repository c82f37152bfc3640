/*
 * Turns the owner of the home folder into an account name, uid and gid through the password
 * database.
 */
#include "platform/process/ConsoleUser.h"

#include <pwd.h>
#include <sys/stat.h>

#include <array>

#include "os/Root.h"

namespace TamselUtils {

std::optional<ConsoleUser> consoleUser() {
  struct stat home {};
  if (::stat(os::homeFolder().c_str(), &home) != 0) return std::nullopt;
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer;
  ::getpwuid_r(home.st_uid, &entry, buffer.data(), buffer.size(), &found);
  // Also null when the entry does not fit the 4096 bytes.
  if (!found) return std::nullopt;
  return ConsoleUser{found->pw_name, found->pw_uid, found->pw_gid};
}

}  // namespace TamselUtils
