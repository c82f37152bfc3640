/*
 * Gives the file logging its small tools: time stamps, path editing, the log folders, file
 * queries, and opening and copying files. The path editors work on the text alone and do not touch
 * the disk. The functions that open or copy report failure by an empty descriptor or false, and
 * can refuse to follow a link at the name they are given. The folder getters also create the
 * folders that they return.
 */
#include "platform/logging/LogFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "os/Clock.h"
#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "platform/files/OSUtils.h"
#include "platform/logging/LinkGuard.h"

namespace tamsel {

namespace {

constexpr size_t kCopyBlock = 4096;

// strftime returns 0 when the text does not fit, and `result` then keeps its old value.
bool formatLocalTime(time_t seconds, const char* format, std::string& result) {
  tm local{};
  if (!localtime_r(&seconds, &local)) return false;
  char text[64];
  const size_t length = std::strftime(text, sizeof text, format, &local);
  if (length == 0) return false;
  result = text;
  return true;
}

/// Where the extension of the last component starts (its "."), or npos.
size_t extensionDot(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // A dot in a folder's name or at the start of the file's name is no extension. In "/a/x.log" the
  // name starts at 3 and the dot is at 4, so 4 is returned; "/a/.log" and "/a.b/c" give npos.
  if (dot == std::string::npos || dot <= start) return std::string::npos;
  return dot;
}

// A new folder is open to its owner alone; one that exists keeps its mode.
bool makeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool logsFolderOf(const std::string& home, std::string& result) {
  // mkdir makes one level at a time, so the parents come first.
  if (home.empty() || !makeFolder(home) || !makeFolder(home + "/Library") || !makeFolder(home + "/Library/Logs"))
    return false;
  result = home + "/Library/Logs";
  return true;
}

}  // namespace

void getCurrentTime(timeval& now) {
  const int64_t microseconds =
      std::chrono::duration_cast<std::chrono::microseconds>(os::Clock::wallTime().time_since_epoch()).count();
  now.tv_sec = static_cast<time_t>(microseconds / 1000000);
  now.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
}

// A day counts as 86400 seconds, so -1 gives the local date of 24 hours ago.
bool getOffSetDate(std::string& result, int days) {
  return formatLocalTime(static_cast<time_t>(os::Clock::unixSeconds()) + static_cast<time_t>(days) * 86400, "%Y-%m-%d",
                         result);
}

bool getDatetime(std::string& result) {
  return formatLocalTime(static_cast<time_t>(os::Clock::unixSeconds()), "%Y-%m-%d %H-%M-%S", result);
}

// Returns the length that the whole text needs, which may be more than was written, or a negative
// number on an error. The list behind `values` is used up by the call and must be started again
// before another use.
int getLogMessage(char* buffer, size_t size, const char* format, std::va_list* values) {
  if (!values || size == 0) return 0;
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): every caller passes a list that it has started
  return std::vsnprintf(buffer, size - 1, format, *values);
}

std::string getStringFromInt(int value) {
  return std::to_string(value);
}

bool getUserFolder(std::string& result) {
  return TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kUserHome, result);
}

// True whatever the lookup gave; getUserFolder passes its result on.
bool getUserFolderPath(std::string& result) {
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kUserHome, result);
  return true;
}

// The folder is Library/Logs in the user's home, not a temporary folder of the system.
bool getTempPath(std::string& result) {
  std::string home;
  return getUserFolder(home) && logsFolderOf(home, result);
}

bool getMarkerLogsPath(std::string& result) {
  std::string home;
  return TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kConsoleUserHome, home) &&
         logsFolderOf(home, result);
}

bool removeFileExtension(std::string& path) {
  const size_t dot = extensionDot(path);
  if (dot != std::string::npos) path.erase(dot);
  return true;
}

// The extension comes without its dot: "/a/x" and "log" give "/a/x.log". A slash is refused
// because it would move the file to another folder.
bool addFileExtension(std::string& path, const std::string& extension) {
  if (path.empty() || extension.find('/') != std::string::npos) return false;
  path += "." + extension;
  return true;
}

bool changeFileExtension(std::string& path, const std::string& extension) {
  return removeFileExtension(path) && addFileExtension(path, extension);
}

// Puts one slash between the parts, unless the path ends in one already. An empty path gets none,
// so it stays relative.
bool appendPath(std::string& path, const std::string& component) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += component;
  return true;
}

bool removeLastPathComponent(std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    path.clear();
  } else {
    // The root keeps its slash: "/a" becomes "/", while "/a/b" becomes "/a".
    path.erase(slash == 0 ? 1 : slash);
  }
  return true;
}

bool createDirectoryPath(const std::string& path) {
  std::error_code error;
  // The return value is not used, as it is false also when the folder exists already; the error
  // code and the check below decide.
  std::filesystem::create_directories(path, error);
  return !error && std::filesystem::is_directory(path, error);
}

// stat follows links, so a link to a missing file counts as absent and a link to a folder as a
// folder.
bool fileExistsAtPath(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool folderExitsAtPath(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isFileName(const std::string& path) {
  return !path.empty() && path.find('/') == std::string::npos;
}

// An existing file at `to` is replaced in one step. The call fails when the two paths are on
// different file systems.
bool renamePathToPath(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool getFileSize(const std::string& path, int64_t& size) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  size = status.st_size;
  return true;
}

bool getFileExtension(const std::string& path, std::string& extension) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  extension = path.substr(dot + 1);
  return true;
}

bool utilGetCurrentOSVersion(int& major, int& minor, int& patch) {
  TamselUtils::OSUtils::OSVersion version;
  TamselUtils::OSUtils::GetCurrentOSVersion(version);
  major = static_cast<int>(version.major);
  minor = static_cast<int>(version.minor);
  patch = static_cast<int>(version.patch);
  return true;
}

// Slashes at the end are ignored: "/a/b/" gives "b". The root and an empty path have no name and
// give false.
bool getFilePathBaseName(const std::string& path, std::string& name) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name == "/") name.clear();
  return !name.empty();
}

os::Descriptor openFileInSharedFolder(const std::string& path, int flags, bool& created) {
  // Someone may take the name away between the two opens; the second round then makes the file.
  for (int round = 0; round < 2; ++round) {
    // O_EXCL makes the open fail when the name is taken, which is how `created` can tell a new
    // file from a found one. A link at the name counts as taken here, and O_NOFOLLOW then makes
    // the second open refuse it.
    os::Descriptor made = os::openRegularFile(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW, DEFFILEMODE);
    if (made || errno != EEXIST) {
      created = static_cast<bool>(made);
      return made;
    }
    os::Descriptor found = os::openRegularFile(path, flags | O_NOFOLLOW);
    if (found || errno != ENOENT) {
      created = false;
      return found;
    }
  }
  return {};
}

// Copies at most `limit` bytes; a longer source is cut there and the result is still true. With
// `skipLinkCheck` links are followed at both ends and an existing file is overwritten in place.
bool copyContentOfFileToFile(const std::string& from, const std::string& to, bool skipLinkCheck, int64_t limit) {
  if (!skipLinkCheck && !clearLinkAt(to)) return false;
  const int noFollow = skipLinkCheck ? 0 : O_NOFOLLOW;
  // The source is opened before the destination, so that a source that cannot be read does not
  // cost a file already at `to` its content.
  const os::Descriptor source = os::openRegularFile(from, O_RDONLY | noFollow);
  if (!source) return false;
  os::Descriptor destination;
  if (skipLinkCheck) {
    destination = os::openRegularFile(to, O_WRONLY | O_CREAT | O_TRUNC, DEFFILEMODE);
  } else {
    // Whatever holds the name, also what took it after the check above, is replaced, never written through.
    destination = os::openRegularFile(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, DEFFILEMODE);
    if (!destination && errno == EEXIST && ::unlink(to.c_str()) == 0) {
      destination = os::openRegularFile(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, DEFFILEMODE);
    }
  }
  if (!destination) return false;

  char block[kCopyBlock];
  int64_t copied = 0;
  bool whole = true;
  while (copied < limit) {
    // The last read is shortened to the limit: with 5000 bytes allowed, the first asks for 4096
    // and the next for at most 904.
    const auto wanted = static_cast<size_t>(std::min<int64_t>(sizeof block, limit - copied));
    // A signal can interrupt the read before it has any data; it is then repeated and not taken
    // for an error.
    const ssize_t length = TEMP_FAILURE_RETRY(::read(source.get(), block, wanted));
    if (length == 0) break;
    if (length < 0 || !os::writeAll(destination.get(), std::string_view(block, static_cast<size_t>(length)))) {
      whole = false;
      break;
    }
    copied += length;
  }
  if (whole) return true;
  // A part of a copy is removed, unless someone has put another file at its name meanwhile.
  struct stat written {};
  struct stat named {};
  // An inode number is unique within one device only, so both must match before the name is taken
  // to be the file written here.
  if (::fstat(destination.get(), &written) == 0 && ::lstat(to.c_str(), &named) == 0 && written.st_ino == named.st_ino &&
      written.st_dev == named.st_dev) {
    ::unlink(to.c_str());
  }
  return false;
}

}  // namespace tamsel
