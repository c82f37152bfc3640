#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "os/ChildProcess.h"
#include "os/ConsoleUser.h"
#include "os/FileContents.h"
#include "os/HiddenItems.h"
#include "os/Settings.h"
#include "platform/files/FileUtils.h"
#include "platform/files/PathText.h"

namespace fs = std::filesystem;

namespace TamselUtils {
namespace {

constexpr mode_t kInheritedFolderMode = 0775;
constexpr mode_t kUserProductFolderMode = 0755;
/// The mark that the system puts on what was downloaded.
constexpr std::string_view kQuarantineAttribute = "com.apple.quarantine";

/// The console user's own product folders, which that user is given.
bool isUserProductFolder(FileUtils::PathType type) {
  return type == FileUtils::kUserNorvu || type == FileUtils::kUserNorvuTamsel;
}

struct Ownership {
  std::optional<std::pair<uid_t, gid_t>> owner;
  mode_t mode = kInheritedFolderMode;
};

/// Makes each missing folder down to `path`, giving every new one `ownership` when there is one.
bool makeFolders(const std::string& path, const std::optional<Ownership>& ownership, std::error_code& error) {
  std::vector<fs::path> missing;
  fs::path folder = fs::path(path).lexically_normal();
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  while (!folder.empty() && !fs::exists(folder, error) && !error) {
    missing.push_back(folder);
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  error.clear();
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (::mkdir(folder->c_str(), 0777) != 0 && errno != EEXIST) {
      error.assign(errno, std::generic_category());
      return false;
    }
    if (!ownership) continue;
    // Through a descriptor of the folder itself: once its parent is given away, its new owner could put a link in
    // its place.
    const os::Descriptor made(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Only root may give a folder away; others keep it, as the creation of a folder of one's own.
    if (made && ownership->owner) std::ignore = ::fchown(made.get(), ownership->owner->first, ownership->owner->second);
    if (!made || ::fchmod(made.get(), ownership->mode) != 0) {
      error.assign(errno, std::generic_category());
      return false;
    }
  }
  if (!fs::is_directory(path, error)) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

bool changeVisibility(const std::string& path, bool hidden, void* logger) {
  struct stat item {};
  if (!FileUtils::PathExists(path) || !fs::is_directory(path)) {
    files::logTo(logger).warn("Directory to open not present at location '%s'", path.c_str());
    return false;
  }
  return ::stat(path.c_str(), &item) == 0 && os::setHidden(path, hidden);
}

/// A free name in the folder of `path`, for a copy that is then renamed over it.
std::string temporaryBeside(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  return FileUtils::GetUniquifiedFileInDirectory(folder.empty() ? "." : folder,
                                                 "." + fs::path(path).filename().string() + ".copy");
}

bool copyItem(const std::string& source, const std::string& destination, bool replace) {
  std::error_code error;
  if (replace) {
    // A copy beside the destination, renamed over it: a failure leaves the old file, and a file copied onto itself
    // survives.
    const std::string temporary = temporaryBeside(destination);
    if (fs::copy_file(source, temporary, error) && std::rename(temporary.c_str(), destination.c_str()) == 0) {
      return true;
    }
    fs::remove(temporary, error);
    return false;
  }
  if (fs::symlink_status(destination, error).type() != fs::file_type::not_found) return false;
  fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  return !error;
}

/// Puts one item of a tree copy in place, as a merging copy of folders does: a folder already there is kept and
/// filled, anything else there is replaced. A link in the destination is replaced too, never followed.
bool copyTreeItem(const fs::path& from, const fs::path& to, std::error_code& error) {
  const fs::file_status item = fs::symlink_status(from, error);
  if (error) return false;
  const fs::file_status there = fs::symlink_status(to, error);
  error.clear();
  const bool keepFolder = fs::is_directory(item) && fs::is_directory(there);
  if (fs::exists(there) && !keepFolder) fs::remove_all(to, error);
  if (error) return false;
  if (fs::is_symlink(item)) {
    fs::copy_symlink(from, to, error);
  } else if (fs::is_directory(item)) {
    if (!keepFolder) fs::create_directory(to, from, error);
  } else {
    fs::copy_file(from, to, error);
  }
  return !error;
}

/// Gives `to` the extended attributes of `from`, but for the quarantine mark, which a copy leaves behind.
void copyAttributes(const fs::path& from, const fs::path& to) {
  std::string names(static_cast<std::size_t>(std::max<ssize_t>(::llistxattr(from.c_str(), nullptr, 0), 0)), '\0');
  const ssize_t listed = names.empty() ? 0 : ::llistxattr(from.c_str(), names.data(), names.size());
  for (std::size_t at = 0; listed > 0 && at < static_cast<std::size_t>(listed); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    if (name.ends_with(kQuarantineAttribute)) continue;
    std::string value(
        static_cast<std::size_t>(std::max<ssize_t>(::lgetxattr(from.c_str(), name.c_str(), nullptr, 0), 0)), '\0');
    const ssize_t length = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
    // An attribute that the destination cannot hold (a link's, on this system) is left out, as the copy tool does.
    if (length >= 0)
      std::ignore = ::lsetxattr(to.c_str(), name.c_str(), value.data(), static_cast<std::size_t>(length), 0);
  }
}

/// Gives `to` the access and modification times of `from`, without following a link.
void copyTimes(const fs::path& from, const fs::path& to) {
  struct stat item {};
  if (::lstat(from.c_str(), &item) != 0) return;
  const timespec times[2] = {item.st_atim, item.st_mtim};
  std::ignore = ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

bool FileUtils::CreateDirectoryAtPath(PathType type, std::string& path, bool shouldSetPermission) {
  std::string folder;
  if (!GetDirectoryPath(type, folder)) return false;
  path = folder;
  struct stat item {};
  if (::stat(folder.c_str(), &item) == 0) return true;
  const bool userOwned = isUserProductFolder(type);
  if (!CreateDirectoryAtPathEx(folder, nullptr, shouldSetPermission && !userOwned)) return false;
  if (userOwned && shouldSetPermission) {
    std::string last = folder;
    RemoveSeparatorAtEnd(last);
    std::ignore = ::fchmodat(AT_FDCWD, last.c_str(), kUserProductFolderMode, AT_SYMLINK_NOFOLLOW);
    if (const auto user = os::consoleUser()) std::ignore = ::lchown(last.c_str(), user->userId, user->groupId);
  }
  return true;
}

bool FileUtils::CreateDirectoryAtPath(const std::string& path, bool shouldSetPermission, void* logger) {
  return CreateDirectoryAtPathEx(path, logger, shouldSetPermission);
}

bool FileUtils::CreateDirectoryAtPathEx(const std::string& path, void* logger, bool shouldSetPermission) {
  const Log log = files::logTo(logger);
  std::optional<Ownership> ownership;
  if (shouldSetPermission) {
    const std::string ancestor = GetExistentParentDirectory(path);
    log.info(" shouldSetPermission is true, parent folder found  =  %s ", ancestor.c_str());
    ownership.emplace();
    struct stat item {};
    if (::lstat(ancestor.c_str(), &item) == 0 && !S_ISLNK(item.st_mode)) {
      log.info("shouldSetPermission is true,owner =%d,group =%d", static_cast<int>(item.st_uid),
               static_cast<int>(item.st_gid));
      ownership->owner.emplace(item.st_uid, item.st_gid);
    }
  }
  std::error_code error;
  if (!path.empty() && makeFolders(path, ownership, error)) return true;
  log.error("Failed to create directory at path ex %s ", path.c_str());
  return false;
}

std::string FileUtils::GetExistentParentDirectory(const std::string& path) {
  std::string current = path;
  while (!current.empty() && !PathExists(current)) {
    std::string parent = current;
    if (!GetParentDirectory(parent) || parent == current) break;
    current = std::move(parent);
  }
  return current;
}

bool FileUtils::DeleteDirectoryAtPath(const std::string& path, std::vector<std::string>&, bool recursive, bool,
                                      void* logger, bool logSuccess, bool refuseSpecialPaths) {
  const Log log = files::logTo(logger);
  if (path.empty()) return false;
  if (refuseSpecialPaths && IsOSSpecialPath(path, logger)) {
    log.warn("Directory to delete: %s is a special path, skipping.", path.c_str());
    return false;
  }
  std::error_code error;
  if (!recursive && fs::is_directory(path, error) && !fs::is_empty(path, error) && !error) {
    return false;
  }
  error.clear();
  if (fs::symlink_status(path, error).type() == fs::file_type::not_found) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
  } else {
    fs::remove_all(path, error);
  }
  if (error) {
    log.warn("Failed to remove file. Error: %s", error.message().c_str());
    return false;
  }
  if (logSuccess) log.info("Successfully deleted directory from path: %s. Recursive: %d", path.c_str(), recursive);
  return true;
}

bool FileUtils::DeleteDirectoryAtPath(const std::string& path, bool recursive, bool flag, void* logger, bool logSuccess,
                                      bool refuseSpecialPaths) {
  std::vector<std::string> exclusions;
  return DeleteDirectoryAtPath(path, exclusions, recursive, flag, logger, logSuccess, refuseSpecialPaths);
}

bool FileUtils::utilCopySrcFolderToDstFolder(const std::string& source, const std::string& destination, bool, bool) {
  std::error_code error;
  if (!fs::is_directory(source, error) || destination.empty()) return false;
  fs::create_directories(destination, error);
  if (error || !fs::is_directory(destination, error)) return false;
  // A folder's times are given once its contents are in place, which would change them.
  std::vector<std::pair<fs::path, fs::path>> folders{{source, destination}};
  copyAttributes(source, destination);
  for (auto entry = fs::recursive_directory_iterator(source, error); !error && entry != fs::end(entry);
       entry.increment(error)) {
    const fs::path to = destination / entry->path().lexically_relative(source);
    if (!copyTreeItem(entry->path(), to, error)) return false;
    copyAttributes(entry->path(), to);
    if (entry->is_directory() && !entry->is_symlink()) {
      folders.emplace_back(entry->path(), to);
    } else {
      copyTimes(entry->path(), to);
    }
  }
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) copyTimes(folder->first, folder->second);
  return !error;
}

bool FileUtils::HideDirectoryAtPath(const std::string& path, void* logger) {
  return changeVisibility(path, true, logger);
}

bool FileUtils::UnHideDirectoryAtPath(const std::string& path, void* logger) {
  return changeVisibility(path, false, logger);
}

bool FileUtils::OpenDirectoryAtPath(const std::string& path, void* logger) {
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    files::logTo(logger).warn("Directory to open not present at location '%s'", path.c_str());
    return false;
  }
  // The opener shows the window on its own; we do not wait for it.
  std::ignore = os::ChildProcess::start({os::settings()->opener, {files::fileURL(fs::absolute(path, error).string())}});
  return true;
}

bool FileUtils::CreateFileWithContentAtPath(const std::string& path, const std::string& content, void*,
                                            bool skipLinkCheck) {
  if (path.empty()) return false;
  if (!skipLinkCheck) {
    const int type = CheckFileType(path, true);
    if (type == kParentIsLink) return false;
    if (type == kPathIsLink && !DeleteFileAtPath(path)) return false;
  }
  return os::writeFileAtomically(path, content);
}

bool FileUtils::DeleteFileAtPath(const std::string& path, bool, void*) {
  // lstat, so that a link is removed whether or not its target exists, and never followed.
  struct stat item {};
  if (::lstat(path.c_str(), &item) != 0) return errno == ENOENT || errno == ENOTDIR;
  return std::remove(path.c_str()) == 0;
}

bool FileUtils::CopyFileFromSourceToDestination(const std::string& source, const std::string& destination,
                                                bool overwrite, bool, bool, void* logger) {
  const Log log = files::logTo(logger);
  bool isFolder = false;
  const bool replace = overwrite && PathExists(source, isFolder) && !isFolder;
  std::error_code error;
  if (replace && fs::is_directory(fs::symlink_status(destination, error)) && !DeleteFileAtPath(destination)) {
    log.error("Unable to delete destination file '%s'.", destination.c_str());
    return false;
  }
  std::string folder = destination;
  if (GetParentDirectory(folder)) CreateDirectoryAtPathEx(folder, nullptr, false);
  if (copyItem(source, destination, replace)) return true;
  log.error("Error Failed to copy src file '%s' to dst file '%s'.", source.c_str(), destination.c_str());
  return false;
}

bool FileUtils::CopyFileToDirectory(const std::string& source, const std::string& folder, bool overwrite, bool flag1,
                                    bool flag2, void* logger) {
  std::string name;
  std::string destination = folder;
  if (!GetFileNameFromPath(source, name, logger) || name.empty() || !AppendPath(destination, name, logger)) {
    return false;
  }
  return CopyFileFromSourceToDestination(source, destination, overwrite, flag1, flag2, logger);
}

bool FileUtils::RenamePathToPath(const std::string& from, const std::string& to, bool, void* logger) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  const int error = errno;
  files::logTo(logger).error("Failed to rename Error code (%d:%s) the directory from %s to %s.", error,
                             os::describeError(error).c_str(), from.c_str(), to.c_str());
  return false;
}

bool FileUtils::RenamePathToPath(const std::string& from, const std::string& to,
                                 std::multimap<std::string, std::string>&, bool flag, void* logger) {
  return RenamePathToPath(from, to, flag, logger);
}

void FileUtils::DeleteFilesWithExtension(const std::string& folder, const std::string& extension,
                                         const std::string& excluded, void* logger) {
  const Log log = files::logTo(logger);
  std::vector<std::string> found;
  GetFilePathsWithExtensionAtPath(folder, extension, found, true, logger);
  for (const std::string& path : found) {
    if (excluded.find(path) != std::string::npos) {
      log.info("Excluding File from delete : %s", path.c_str());
    } else if (DeleteFileAtPath(path)) {
      log.info("Deleted File : %s", path.c_str());
    } else {
      log.info("Failed to delete File : %s", path.c_str());
    }
  }
}

bool FileUtils::SetMode(const std::string& path, int mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool FileUtils::SetWorkingDirectory(const std::string& path) {
  return ::chdir(path.c_str()) == 0;
}

bool FileUtils::FlushFileBuffers(const std::string&) {
  return true;
}

}  // namespace TamselUtils
