#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace TamselUtils {

/// The user logged in at the machine's screen: the owner of the home folder under the root.
struct ConsoleUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

std::optional<ConsoleUser> consoleUser();

}  // namespace TamselUtils
