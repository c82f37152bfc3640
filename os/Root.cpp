#include "os/Root.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace os {
namespace {

std::string variable(const char* name) {
  const char* value = ::secure_getenv(name);
  return value ? value : "";
}

std::string accountHome() {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer;
  ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  return found ? found->pw_dir : "";
}

std::string dataFolder() {
  if (std::string folder = variable("XDG_DATA_HOME"); folder.starts_with('/')) return folder;
  const std::string home = variable("HOME");
  return (home.empty() ? accountHome() : home) + "/.local/share";
}

}  // namespace

std::string root() {
  std::string folder = variable(kRootVariable);
  if (folder.empty()) folder = dataFolder() + "/hearthcore";

  // Resolved, because the product refuses to write below a linked folder.
  std::error_code error;
  const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
  if (!error) folder = resolved.string();
  while (folder.ends_with('/')) folder.pop_back();
  return folder;
}

bool hasExplicitRoot() {
  return !variable(kRootVariable).empty();
}

std::string underRoot(std::string_view path) {
  return root().append(path);
}

std::string homeFolder() {
  return underRoot("/home");
}

std::string temporaryFolder() {
  return hasExplicitRoot() ? underRoot("/tmp") : "/tmp";
}

}  // namespace os
