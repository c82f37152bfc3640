#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace os {

/// The user logged in at the machine's screen.
struct ConsoleUser {
  std::string name;
  uid_t userId = 0;
  gid_t groupId = 0;
};

/// The setting `consoleUser` when it is given ("" for nobody), else the owner of the active session on the first
/// seat. Nothing when nobody is logged in there, or the name is not an account of this machine.
std::optional<ConsoleUser> consoleUser();

/// The home folder of the account `name`: the product's one home under the root. Empty for an unknown account.
std::string homeFolderOf(const std::string& name);

}  // namespace os
