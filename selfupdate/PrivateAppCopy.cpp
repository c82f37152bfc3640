#include "selfupdate/PrivateAppCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace norvu::Hearthcore {

bool copyAppToPrivateFolder(const std::string& source, const std::string& destination) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(source, error)) return false;
  fs::remove_all(destination, error);  // does not follow a link
  if (error) return false;
  if (::mkdir(destination.c_str(), 0700) != 0) return false;  // fails when something was put back meanwhile
  struct stat status {};
  if (::lstat(destination.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
    return false;
  }
  fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (error) {
    fs::remove_all(destination, error);
    return false;
  }
  return true;
}

}  // namespace norvu::Hearthcore
