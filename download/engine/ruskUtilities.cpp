#include "download/engine/ruskUtilities.h"

#include <fcntl.h>
#include <sys/quota.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "download/engine/ruskLogger.h"
#include "os/ConsoleUser.h"
#include "os/FileContents.h"
#include "os/Root.h"
#include "os/Settings.h"
#include "platform/logging/LogTargetDefault.h"
#include "platform/logging/LoggingCore.h"

namespace fs = std::filesystem;

namespace {

std::uint64_t codeOf(const std::error_code& error) {
  return static_cast<std::uint64_t>(error.value());
}

/// The free bytes of the volume that holds `path`, or would hold it: a file that is missing is no full disk.
/// 0 when it cannot be read.
std::uint64_t freeSpaceAt(const std::string& path) {
  struct statvfs volume {};
  fs::path place = path;
  while (::statvfs(place.c_str(), &volume) != 0) {
    if (errno != ENOENT || !place.has_relative_path()) return 0;
    place = place.parent_path();
  }
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

}  // namespace

int ruskUtilities::openRegularFile(const std::string& path, int flags) {
  struct stat info {};
  os::Descriptor file = os::openRegularFile(path, flags | O_NOFOLLOW, 0644, &info);
  if (!file) {
    // Something was opened, and it was no regular file.
    if (info.st_mode != 0) errno = ENXIO;
    return -1;
  }
  // Reads and writes of a regular file wait as usual.
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return file.release();
}

bool ruskUtilities::isOtherThanRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

bool ruskUtilities::createFile(const std::string& path, std::uint64_t& err) {
  const int descriptor = openRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (descriptor < 0) {
    err = static_cast<std::uint64_t>(errno);
    ruskLog()->error("", "Error creating local file. Error code: %d - message: %s", errno,
                     os::describeError(errno).c_str());
    return false;
  }
  ::close(descriptor);
  return true;
}

bool ruskUtilities::extendFileSize(const std::string& path, std::uint64_t& err, std::uint64_t size, bool) {
  if (!isFilePresent(path)) return true;
  const int descriptor = openRegularFile(path, O_WRONLY);
  bool done = descriptor >= 0 && ::ftruncate(descriptor, static_cast<off_t>(size)) == 0;
  // Reserve the blocks, so that a full disk shows now and not in the middle of the download.
  if (done && size > 0) {
    const int reserved = ::posix_fallocate(descriptor, 0, static_cast<off_t>(size));
    done = reserved == 0 || reserved == EOPNOTSUPP || reserved == EINVAL;
  }
  if (descriptor >= 0) ::close(descriptor);
  if (done) return true;
  std::uint64_t ignored = 0;
  err = utilHaveEnoughSpace(path, size, ignored) ? kOtherFailure : kNotEnoughSpace;
  ::unlink(path.c_str());
  return false;
}

bool ruskUtilities::deleteFile(const char* path, std::uint64_t& err) {
  if (!path) {
    ruskLog()->error("", "deleteFile : invalid filePath to delete");
    err = kInvalidPath;
    return false;
  }
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) {
    ruskLog()->info("File does not exist!");
    return true;
  }
  if (!fs::remove(path, error) && error) {
    err = codeOf(error);
    return false;
  }
  return true;
}

bool ruskUtilities::renameFile(const char* newPath, const char* oldPath, std::uint64_t& err) {
  if (!newPath || !oldPath) {
    ruskLog()->error("", "invalid params for renameFile");
    return false;
  }
  // Linking first refuses an existing target without a window in which it could be replaced.
  int code = 0;
  if (::link(oldPath, newPath) == 0) {
    if (::unlink(oldPath) == 0) return true;
    code = errno;
    ::unlink(newPath);
  } else {
    code = errno;
    if (code != EEXIST && ::access(newPath, F_OK) != 0 && ::rename(oldPath, newPath) == 0) return true;
  }
  err = static_cast<std::uint64_t>(code);
  ruskLog()->error("", "Failed to rename the file from %s to %s. Error is %d and error domain is %s", oldPath, newPath,
                   code, "posix");
  return false;
}

bool ruskUtilities::createDirectory(const std::string& path, std::uint64_t& err) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) {
    err = codeOf(error);
    return false;
  }
  return true;
}

bool ruskUtilities::deleteDirectory(const std::string& path, std::uint64_t& err) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) {
    err = codeOf(error);
    ruskLog()->error("", "Failed to delete %s. Error is %d and error domain is %s: %s", path.c_str(), error.value(),
                     "posix", error.message().c_str());
    return false;
  }
  return true;
}

bool ruskUtilities::isFilePresent(const std::string& path) {
  // A link counts as itself, wherever it points.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return true;
  ruskLog()->info("File does not exist at %s", path.c_str());
  return false;
}

bool ruskUtilities::isDirectoryPresent(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) return true;
  ruskLog()->info("Unable to detect directory existence for %s", path.c_str());
  return false;
}

bool ruskUtilities::CreateFileWithContentAtPath(const std::string& path, const std::string& content) {
  if (path.empty()) return false;
  return os::writeFileAtomically(path, content);
}

int ruskUtilities::util_getAvailableQuotaSize(const std::string& path, std::uint64_t& available) {
  if (::geteuid() == 0 || ::getuid() == 0) return 0;
  available = 0;
  // Quotas are asked of the block device that holds the path.
  const auto device = [&]() -> std::string {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return "/dev/block/" + std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  }();
  std::uint32_t format = 0;
  if (device.empty() ||
      ::quotactl(QCMD(Q_GETFMT, USRQUOTA), device.c_str(), 0, reinterpret_cast<char*>(&format)) != 0) {
    if (device.empty() || errno == ENOTSUP || errno == ENOSYS || errno == ESRCH || errno == ENOENT ||
        errno == ENOTBLK || errno == ENODEV || errno == EPERM || errno == EACCES)
      return 0;
    ruskLog()->error("",
                     "Error util_GetQuotaSize got (%d) while querying isQutoaEnabled. Errorno (%d). error msg -- %s",
                     -1, errno, os::describeError(errno).c_str());
    return -1;
  }
  const uid_t user = ::geteuid();
  ruskLog()->info("isQutoaEnabled %d userID %d ", 1, static_cast<int>(user));
  struct dqblk quota {};
  if (::quotactl(QCMD(Q_GETQUOTA, USRQUOTA), device.c_str(), static_cast<int>(user), reinterpret_cast<char*>(&quota)) !=
      0) {
    ruskLog()->error("",
                     "Error util_GetQuotaSize got error (%d) while querying quota information. Errorno (%d). error "
                     "msg -- %s",
                     -1, errno, os::describeError(errno).c_str());
    return -1;
  }
  // The kernel counts block limits in 1 KiB units.
  const std::uint64_t soft = quota.dqb_bsoftlimit * 1024;
  const std::uint64_t hard = quota.dqb_bhardlimit * 1024;
  const std::uint64_t used = quota.dqb_curspace;
  ruskLog()->info("dqb_bsoftlimit (%" PRIu64 ") ?", soft);
  ruskLog()->info("dqb_bhardlimit (%" PRIu64 ") ?", hard);
  ruskLog()->info("dqb_curbytes (%" PRIu64 ") ?", used);
  const std::uint64_t limit = soft != 0 ? soft : hard;
  if (limit == 0) {
    ruskLog()->info(
        "Note there is Quota on system and not configured or zero quotaLimit specified for this user. Treating as "
        "quota not enabled.");
    return 0;
  }
  available = limit > used ? limit - used : 0;
  ruskLog()->info("outAvailableQuotaSize (%" PRIu64 ") ?", available);
  return 1;
}

bool ruskUtilities::utilHaveEnoughSpace(const std::string& path, std::uint64_t bytes, std::uint64_t& err) {
  err = 0;
  std::uint64_t available = 0;
  const int quota = util_getAvailableQuotaSize(path, available);
  if (quota == 1 && available <= bytes) {
    ruskLog()->info("availableQuotaSize ... %" PRIu64, available);
    return false;
  }
  if (quota == -1) {
    ruskLog()->error("", "Error util_GetQuotaSize got error.");
    return false;
  }
  const std::uint64_t free = freeSpaceAt(path);
  ruskLog()->info("freeDiskSpace ... %" PRIu64, free);
  return free > bytes;
}

void ruskUtilities::getInt32FromString(const std::string& text, std::uint64_t& out) {
  out = static_cast<std::uint64_t>(std::atoi(text.c_str()));
}

bool ruskUtilities::getInt64FromString(const std::string& text, std::size_t length, std::uint64_t& out) {
  out = 0;
  if (length > text.size()) length = text.size();
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  out = value;
  return true;
}

bool ruskUtilities::getStringFromInt64(std::uint64_t value, std::string& out) {
  out = std::to_string(value);
  return true;
}

bool ruskUtilities::utilGetStringFromNativeString(const std::string& in, std::string& out) {
  out = in;
  return true;
}

bool ruskUtilities::utilGetNativeStringFromString(const std::string& in, std::string& out) {
  out = in;
  return true;
}

std::size_t ruskUtilities::osStringLength(const char* text) {
  return text ? std::strlen(text) : 0;
}

bool ruskUtilities::sameEntityTag(const std::string& one, const std::string& other) {
  const auto opaque = [](std::string_view tag) { return tag.starts_with("W/") ? tag.substr(2) : tag; };
  return !one.empty() && !other.empty() && opaque(one) == opaque(other);
}

bool ruskUtilities::utilGetUserFolderPath(std::string& out) {
  const auto user = os::consoleUser();
  if (user && user->userId != ::geteuid()) {
    out = os::homeFolderOf(user->name);
    if (!out.empty()) return true;
  }
  return util_getUserFolderPath(out);
}

bool ruskUtilities::util_getUserFolderPath(std::string& out) {
  out = os::homeFolder();
  return true;
}

bool ruskUtilities::createLog() {
  static tamsel::LogTargetDefault target(ruskLogger::kIdentifier);
  target.setLogFile(ruskLogger::kFileName, ruskLogger::logFolder().c_str());
  target.setLogLevel(tamsel::INFO);
  return tamsel::LoggingCore::getInstance()->registerTarget(&target);
}

namespace {

int wholeFileLock(int descriptor, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return ::fcntl(descriptor, F_SETLK, &lock);
}

}  // namespace

int lockFile(int descriptor) {
  return wholeFileLock(descriptor, F_WRLCK);
}

int ruskFcntl(int descriptor, short type) {
  return wholeFileLock(descriptor, type);
}

int unlockFile(int descriptor) {
  return wholeFileLock(descriptor, F_UNLCK);
}
