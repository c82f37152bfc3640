// The folders, files and machine facts of the store's native utilities.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "include/vesk_native.h"
#include "os/Descriptor.h"
#include "os/FileContents.h"
#include "os/Root.h"
#include "platform/files/FileUtils.h"
#include "platform/files/SwitchToLoginUser.h"
#include "prefstore/MachineIdentity.h"
#include "prefstore/StoreLog.h"

namespace {

constexpr unsigned int kUnchanged = static_cast<unsigned int>(-1);
constexpr mode_t kDefaultFolderMode = 0775;
constexpr mode_t kDefaultFileMode = 0644;

/// A folder of the product, made when missing, as the platform's folder lookup does.
bool lookUpFolder(const std::string& folder, std::string& out) {
  const std::string& path = folder;
  utilCreateDirectoryPathWithAttributes(path.c_str(), kUnchanged, kUnchanged, kDefaultFolderMode);
  if (!utilFolderExitsAtPath(path)) return false;
  out = path;
  return true;
}

bool applicationSupportFolder(const std::string& base, std::string& out) {
  if (lookUpFolder(base + "/Library/Application Support", out)) return true;
  storeLog().logWarn(kNativeModule, "Failed in finding location information  in utilGetUserAppDataFolder error:%d",
                     errno);
  return false;
}

std::string parentByDirname(const char* path) {
  std::string copy = path;
  return TamselUtils::FileUtils::GetParentDirectory(copy) ? copy : ".";
}

}  // namespace

bool utilGetUserAppDataFolder(std::string& out) {
  std::string home;
  return util_getUserFolderPath(home) && applicationSupportFolder(home, out);
}

bool utilGetSystemApplicationSupportFolderPath(std::string& out) {
  return applicationSupportFolder(os::root(), out);
}

bool utilGetBrelmPath(std::string& out) {
  std::string folder;
  if (!lookUpFolder(os::underRoot("/Library/Application Support"), folder)) return false;
  out = folder + "/Norvu";
  return true;
}

bool utilGetUserFolderPath(std::string& out) {
  const TamselUtils::SwitchToLoginUser asConsoleUser;
  return util_getUserFolderPath(out);
}

bool util_getUserFolderPath(std::string& out) {
  return lookUpFolder(os::homeFolder(), out);
}

bool utilRemoveFileSpec(std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) {
    path.clear();
  } else if (slash == 0) {
    path = "/";
  } else {
    trimmed.resize(slash);
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
    path = trimmed;
  }
  return true;
}

bool utilPathExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool utilFileExitsAtPath(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool utilFolderExitsAtPath(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool utilDeleteFileIfExitsAtPath(const std::string& path, bool) {
  if (!utilFileExitsAtPath(path)) return true;
  if (::unlink(path.c_str()) == 0) return true;
  storeLog().logFatal(kNativeModule, "Error in utilDeleteFileIfExitsAtPath %s. error %s", path.c_str(),
                      os::describeError(errno).c_str());
  return false;
}

bool utilCreateDirectoryPath(std::string& path, bool) {
  return utilCreateDirectoryPathWithAttributes(path.c_str(), kUnchanged, kUnchanged, kDefaultFolderMode);
}

bool utilCreateDirectoryPathWithAttributes(const char* path, unsigned int owner, unsigned int group,
                                           unsigned short mode) {
  if (!path) return false;
  const std::string parent = parentByDirname(path);
  if (parent != path && !utilPathExists(parent)) {
    utilCreateDirectoryPathWithAttributes(parent.c_str(), owner, group, mode);
  }
  // Only a folder will do: a file in the way is a failure, and a folder that another thread or process makes at the
  // same moment is as good as one made here.
  const bool ok =
      utilFolderExitsAtPath(path) || ::mkdir(path, mode) == 0 || (errno == EEXIST && utilFolderExitsAtPath(path));
  if (owner == kUnchanged || group == kUnchanged || !ok) return ok;
  if (::chown(path, owner, group) != 0) return false;
  return ::chmod(path, mode) == 0;
}

int setFileAttributesToDefault(std::string& path) {
  if (path.empty()) {
    storeLog().logInfo(kVeskModule, "Invalid arguments to setFileAttributesToDefault");
    return -1;
  }
  if (!utilFileExitsAtPath(path)) {
    storeLog().logInfo(kVeskModule, "File Path :%s does not exist", path.c_str());
    return 0;
  }
  // The mode is set on the file itself, never through a link, and only on a regular file of this user's own: a
  // privileged caller would otherwise reset whatever file another user put in its place. The descriptor is a path
  // descriptor: closing one that could read or write the file would drop every lock that this process's database
  // connections hold on it.
  const os::Descriptor file(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  int error = 0;
  if (!file || ::fstat(file.get(), &status) != 0) {
    error = errno;
  } else if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    error = EPERM;
  } else if (::chmod(("/proc/self/fd/" + std::to_string(file.get())).c_str(), kDefaultFileMode) != 0) {
    error = errno;
  }
  if (error == 0) return 0;
  storeLog().logInfo(kVeskModule, "Failed to set default attributes for File :%s error:%d ", path.c_str(), error);
  return -1;
}

int isFileReadOnly(std::string& path) {
  if (path.empty()) {
    storeLog().logWarn(kVeskModule, "Invalid arguments while checking if file is read-only");
    return -1;
  }
  if (!utilFileExitsAtPath(path)) {
    storeLog().logWarn(kVeskModule, "File :%s is not present at current location", path.c_str());
    return -1;
  }
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    storeLog().logWarn(kVeskModule, "lstat failed while detecting if file is read-only");
    return -1;
  }
  if ((status.st_mode & S_IRUSR) && (status.st_mode & S_IWUSR)) {
    storeLog().logInfo(kVeskModule, "File path :%s has write permissions", path.c_str());
    return 0;
  }
  storeLog().logInfo(kVeskModule, "File path :%s has no write permissions", path.c_str());
  return 1;
}

bool utilGetHardDiskSerialNumber(std::vector<std::string>& list, bool) {
  const auto serial = machineSerial();
  if (!serial) return false;
  list.push_back(*serial);
  return true;
}

bool utilGetUserName(std::string& out) {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !*found->pw_name) {
    storeLog().logWarn(kVeskModule, "failed in getting logon user name");
    return false;
  }
  out = found->pw_name;
  return true;
}
