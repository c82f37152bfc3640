// Folder maintenance, backups, links, copies, volumes and well-known folders of the store's native utilities.
#include <dlfcn.h>
#include <fts.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "include/vesk_native.h"
#include "os/ConsoleUser.h"
#include "os/FileContents.h"
#include "os/KnownFolders.h"
#include "os/Root.h"
#include "platform/files/FileUtils.h"
#include "platform/files/SwitchToLoginUser.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"
#include "prefstore/StoreLog.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned int kUnchanged = static_cast<unsigned int>(-1);
constexpr mode_t kFolderMode = 0775;
constexpr mode_t kPrivateFolderMode = 0700;
constexpr unsigned int kRootOwner = 0;
constexpr unsigned int kAdminGroup = 80;
constexpr const char* kBackupMark = "_bkp";
constexpr const char* kFerruleFolder = "/Norvu/Tamsel/Ferrule/";

/// File systems that compare names without regard to case.
constexpr long kCaseInsensitiveFileSystems[] = {MSDOS_SUPER_MAGIC, 0x2011BAB0 /* exFAT */, 0x5346544e /* NTFS */};

std::string parentByDirname(const std::string& path) {
  std::string copy = path;
  return TamselUtils::FileUtils::GetParentDirectory(copy) ? copy : ".";
}

/// basename(3) by text: trailing separators go, then what follows the last separator is the name.
std::string baseByBasename(const std::string& path) {
  std::string copy = path;
  while (copy.size() > 1 && copy.back() == '/') copy.pop_back();
  if (copy.empty()) return ".";
  const std::size_t slash = copy.rfind('/');
  return slash == std::string::npos || copy.size() == 1 ? copy : copy.substr(slash + 1);
}

/// Foundation's rule: the extension of the last component, with its dot, goes.
std::string withoutExtension(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  const std::size_t dot = trimmed.rfind('.');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot <= nameStart) return trimmed;
  return trimmed.substr(0, dot);
}

/// The number after base + "_bkp", when `name` is exactly that followed by digits.
std::optional<int> backupNumber(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  const std::string digits = name.substr(prefix.size());
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::atoi(digits.c_str());
}

bool makeFolderWithMode(const std::string& path, mode_t mode) {
  return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

bool mountPointOf(const std::string& path, std::string& out) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  std::string best;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
    const bool contains = mountPoint == "/" || path == mountPoint || path.starts_with(mountPoint + "/");
    if (contains && mountPoint.size() > best.size()) best = mountPoint;
  }
  if (best.empty()) return false;
  out = best;
  return true;
}

}  // namespace

bool utilRenamePathToPath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  const int error = errno;
  storeLog().logFatal(kNativeModule, "Failed to rename. Error code (%d:%s). Directory from %s to %s.", error,
                      os::describeError(error).c_str(), from.c_str(), to.c_str());
  return false;
}

bool util_renameFolderToFolder(const std::string& from, const std::string& to) {
  // A missing source fails before anything at the destination is touched.
  if (!utilPathExists(from)) {
    storeLog().logFatal(kNativeModule, "Failed to rename Error code (%d:%s) the directory from %s to %s.", ENOENT,
                        os::describeError(ENOENT).c_str(), from.c_str(), to.c_str());
    return false;
  }
  if (utilPathExists(to)) {
    storeLog().logInfo(kNativeModule, "NOTE trying to backup ... backup already exists. trying to remove...");
    if (!utilDeleteFolder(to)) {
      storeLog().logError(kNativeModule, "Failed to delete the backup file: %s", to.c_str());
      return false;
    }
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  const int error = errno;
  storeLog().logFatal(kNativeModule, "Failed to rename Error code (%d:%s) the directory from %s to %s.", error,
                      os::describeError(error).c_str(), from.c_str(), to.c_str());
  return false;
}

bool utilRestoreFolder(const std::string& backup, const std::string& folder) {
  return util_renameFolderToFolder(backup, folder);
}

bool utilDeleteFolder(const std::string& path, bool, bool) {
  if (path.empty()) return true;
  // Nothing to remove is a failure, as it is for the platform's file manager.
  std::error_code error =
      utilPathExists(path) ? std::error_code{} : std::make_error_code(std::errc::no_such_file_or_directory);
  if (!error) fs::remove_all(path, error);
  if (!error) return true;
  storeLog().logInfo(kNativeModule, "NOTE Could not remove existing backup path. Error %s.", error.message().c_str());
  return false;
}

bool utilDeleteFolderIfEmpty(const std::string& path) {
  if (path.empty()) return true;
  if (!utilFolderExitsAtPath(path)) {
    storeLog().logWarn(kNativeModule, "utilDeleteFolderIfEmpty.Not a directory: %s.", path.c_str());
    return false;
  }
  std::error_code error;
  if (!fs::is_empty(path, error) || error) {
    storeLog().logInfo(kNativeModule, "utilDeleteFolderIfEmpty.Files exist at path. %s.", path.c_str());
    return false;
  }
  if (::rmdir(path.c_str()) == 0) return true;
  storeLog().logWarn(kNativeModule, "utilDeleteFolderIfEmpty.Could not remove path:%s Error:%s.", path.c_str(),
                     os::describeError(errno).c_str());
  return false;
}

bool utilFolderHasPermission(const std::string& path, const PermissionType& type) {
  if (!utilFolderExitsAtPath(path)) return false;
  return ::access(path.c_str(), type == kPermissionRead ? R_OK : W_OK) == 0;
}

bool utilBackupFolderIfExits(const std::string& path, std::string& backupPath, bool) {
  storeLog().logInfo(kNativeModule, "utilBackupFolderIfExits pathToBkp %s", path.c_str());
  if (!utilPathExists(path)) {
    backupPath.clear();
    storeLog().logInfo(kNativeModule, "NOTE trying to backup ... Source path does not exits. So Success.");
    return true;
  }
  const std::string parent = parentByDirname(path);
  const std::string prefix = baseByBasename(path) + kBackupMark;

  // Only the parent's own entries named base + "_bkp" + digits are earlier backups of this folder.
  std::vector<std::string> oldBackups;
  int highest = 0;
  std::string backup;
  if (!utilFolderExitsAtPath(parent)) {
    storeLog().logInfo(kNativeModule, "Backup parent folder path '%s' is not present", parent.c_str());
  } else {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(parent, error)) {
      const auto number = backupNumber(entry.path().filename().string(), prefix);
      if (!number) continue;
      oldBackups.push_back(parent + "//" + entry.path().filename().string());
      highest = std::max(highest, *number);
    }
    std::ranges::sort(oldBackups);
    backup = parent + "//" + prefix + std::to_string(highest + 1);
    storeLog().logInfo(kNativeModule, "Backup folder path '%s'", backup.c_str());
    if (utilPathExists(backup)) {
      storeLog().logWarn(kNativeModule,
                         "Tring to backup folder, old backup folder already exits, trying to delete folder %s.",
                         backup.c_str());
      if (!utilDeleteFolder(backup))
        storeLog().logWarn(kNativeModule, "Failed to delete backup folder %s.", backup.c_str());
    }
  }
  if (!util_renameFolderToFolder(path, backup)) {
    storeLog().logFatal(kNativeModule, "Error Failed to rename the directory.");
    return false;
  }
  backupPath = backup;
  if (!oldBackups.empty()) {
    storeLog().logInfo(kNativeModule, "Trying to delete other backup paths");
    for (const std::string& old : oldBackups) {
      if (!utilDeleteFolder(old))
        storeLog().logError(kNativeModule, "Failed to delete back up folder '%s'", old.c_str());
    }
  }
  return true;
}

bool utilCreateSymlinkFromPathToPath(const std::string& target, const std::string& linkPath) {
  const std::string parent = parentByDirname(linkPath);
  if (!utilFolderExitsAtPath(parent) &&
      !utilCreateDirectoryPathWithAttributes(parent.c_str(), kRootOwner, kAdminGroup, kFolderMode)) {
    storeLog().logError(kNativeModule, "Error creating directory %s", parent.c_str());
    return false;
  }
  const std::string location = withoutExtension(linkPath);
  std::string backup;
  if (!utilBackupFolderIfExits(location, backup)) {
    storeLog().logError(kNativeModule, "Failed in backing up folder %s to folder %s", location.c_str(), backup.c_str());
    return false;
  }
  storeLog().logInfo(kNativeModule, "Creating symbolic link of %s to folder %s", target.c_str(), location.c_str());
  if (::symlink(target.c_str(), location.c_str()) != 0) {
    const int error = errno;
    storeLog().logError(kNativeModule,
                        "Error Creating symbolic link for path (%s) to path (%s), Errorno: %d, error msg: %s",
                        target.c_str(), location.c_str(), error, os::describeError(error).c_str());
    if (!backup.empty() && !util_renameFolderToFolder(backup, location)) {
      storeLog().logError(kNativeModule, "Error in restoring backedup folder %s to %s", backup.c_str(),
                          location.c_str());
    }
    return false;
  }
  if (!backup.empty() && !utilDeleteFolder(backup)) {
    storeLog().logError(kNativeModule, "Could not delete the backedup folder %s", backup.c_str());
  }
  return true;
}

bool utilChown(const std::string& path) {
  char* roots[] = {const_cast<char*>(path.c_str()), nullptr};
  FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_NOSTAT | FTS_XDEV, nullptr);
  if (!walk) {
    storeLog().logWarn(kNativeModule, "Failed to open fts stream. %s.", os::describeError(errno).c_str());
    return false;
  }
  // Every entry is tried; one that failed fails the whole change.
  bool allChanged = true;
  while (FTSENT* entry = ::fts_read(walk)) {
    if (entry->fts_info == FTS_DP) continue;
    if (::lchown(entry->fts_path, 0, 0) != 0) {
      const int error = errno;
      storeLog().logWarn(kNativeModule, "Failed to change owner and group. Errorno (%d) error msg(%s) for ptah %s.",
                         error, os::describeError(error).c_str(), entry->fts_path);
      allChanged = false;
    }
  }
  ::fts_close(walk);
  return allChanged;
}

bool utilCopySrcFileToDstFolder(const std::string& sourceFile, const std::string& destinationFolder, bool) {
  if (!utilFileExitsAtPath(sourceFile)) {
    storeLog().logFatal(kNativeModule, "Error Src file (%s) does not exits.", sourceFile.c_str());
    return false;
  }
  if (!utilFolderExitsAtPath(destinationFolder)) {
    storeLog().logFatal(kNativeModule,
                        "Error Failed to copy src file to dst (%s) ... either dst does not exits or not a folder.",
                        destinationFolder.c_str());
    return false;
  }
  const std::string target = (fs::path(destinationFolder) / baseByBasename(sourceFile)).string();
  // A file copied onto itself would be deleted first.
  std::error_code same;
  if (fs::equivalent(sourceFile, target, same)) return true;
  if (!utilDeleteFileIfExitsAtPath(target)) {
    storeLog().logFatal(kNativeModule, "unable to delete dst file (%s).", target.c_str());
    return false;
  }
  std::error_code error;
  if (fs::copy_file(sourceFile, target, error)) return true;
  storeLog().logFatal(kNativeModule, "Error Failed to copy. Error(%s). Src file (%s) to dst file(%s).",
                      error ? error.message().c_str() : "-", sourceFile.c_str(), target.c_str());
  return false;
}

bool utilGetSubFolderList(const std::string& folder, std::vector<std::string>& names) {
  if (!utilFolderExitsAtPath(folder)) return false;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_directory(error)) names.push_back(entry.path().filename().string());
  }
  return true;
}

bool utilGetDisplayNameForFolderPath(const std::string& path, std::string& out) {
  if (path.empty() || !utilPathExists(path)) return false;
  // The names shown for a path are its own: nothing here is localised.
  out = fs::path(path).lexically_normal().string();
  return true;
}

bool util_getVolumePath(const std::string& path, std::string& mountPoint) {
  if (path.empty() || path.front() != '/') {
    storeLog().logError(kNativeModule, "Error in getting ... util_getVolumePath");
    return false;
  }
  struct statfs status {};
  if (::statfs(path.c_str(), &status) == 0) {
    std::error_code error;
    const std::string resolved = fs::weakly_canonical(path, error).string();
    if (mountPointOf(error ? path : resolved, mountPoint)) return true;
  } else if (errno == ENOENT || errno == ENAMETOOLONG) {
    std::string parent = path;
    utilRemoveFileSpec(parent);
    if (parent != path) return util_getVolumePath(parent, mountPoint);
  }
  storeLog().logError(kNativeModule, "Error in getting ... util_getVolumePath");
  return false;
}

bool utilGetVolumeNameOfPath(const std::string& path, std::string& name) {
  if (path.empty()) {
    storeLog().logWarn(kNativeModule, "utilGetVolumeNameOfPath empty path");
    return false;
  }
  std::string mountPoint;
  if (!util_getVolumePath(path, mountPoint)) {
    storeLog().logWarn(kNativeModule, "utilGetVolumeNameOfPath failed to get volume path.");
    return false;
  }
  name = mountPoint == "/" ? "/" : fs::path(mountPoint).filename().string();
  return true;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature takes the path by value
bool utilIsDriveCaseSensitive(std::string path, bool& caseSensitive) {
  struct statfs status {};
  std::string mountPoint;
  if (!util_getVolumePath(path, mountPoint) || ::statfs(mountPoint.c_str(), &status) != 0) return false;
  caseSensitive = std::ranges::find(kCaseInsensitiveFileSystems, static_cast<long>(status.f_type)) ==
                  std::end(kCaseInsensitiveFileSystems);
  return true;
}

bool utilGetUUIDString(std::string& out) {
  std::string bytes(16, '\0');
  if (::getentropy(bytes.data(), bytes.size()) != 0) return false;
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  char hex[33];
  utilCharStr2HexStr(reinterpret_cast<const unsigned char*>(bytes.data()), hex, 16);
  const std::string text = hex;
  out = text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" + text.substr(16, 4) + "-" +
        text.substr(20);
  return true;
}

bool utilCreateAndGetTempFolderPath(std::string& out) {
  std::string uuid;
  utilGetUUIDString(uuid);
  const std::string path = os::temporaryFolder() + "/" + uuid;
  if (!utilCreateDirectoryPathWithAttributes(path.c_str(), kUnchanged, kUnchanged, kFolderMode)) return false;
  out = path;
  return true;
}

bool utilCreateFileWithData(const void* data, int length, const std::string& path) {
  if (path.empty() || (!data && length > 0) || length < 0) return false;
  return os::writeFileAtomically(path, std::string_view(static_cast<const char*>(data), length));
}

bool utilFlushFileBuffers(const std::string&) {
  return true;
}

bool utilDecodeBase64AndCreateFileWithData(const char* base64, int, const std::string& path) {
  std::string decoded;
  bool decodedWell = false;
  if (base64) Base64Decode(base64, base64 + std::strlen(base64), std::back_inserter(decoded), decodedWell);
  if (!decodedWell) {
    storeLog().logInfo(kNativeModule, "Failed to decode from base 64.");
    return false;
  }
  return utilCreateFileWithData(decoded.data(), static_cast<int>(decoded.size()), path);
}

bool utilCreateTempFileAtFolderWithBase64Data(const void* base64, int, std::string& folder, const char* fileName,
                                              std::string& path) {
  std::string name = fileName ? fileName : "";
  if (name.empty()) utilGetUUIDString(name);
  const std::string file = folder + "/" + name;
  if (!utilCreateDirectoryPathWithAttributes(folder.c_str(), kUnchanged, kUnchanged, kFolderMode) ||
      !utilDecodeBase64AndCreateFileWithData(static_cast<const char*>(base64), 0, file)) {
    return false;
  }
  path = file;
  return true;
}

bool utilGetDataFromFileAndEncodeBase64(const std::string& path, std::string& out) {
  if (!utilFileExitsAtPath(path)) {
    storeLog().logFatal(kNativeModule, "GetDataFromFile. File %s does not exist.", path.c_str());
    return false;
  }
  const auto text = os::readFile(path);
  if (!text) {
    storeLog().logFatal(kNativeModule, "GetDataFromFile. Get String error %s. From file %s",
                        os::describeError(errno).c_str(), path.c_str());
    return false;
  }
  Base64Encode(reinterpret_cast<const unsigned char*>(text->data()),
               reinterpret_cast<const unsigned char*>(text->data()) + text->size(), std::back_inserter(out));
  return true;
}

bool utilGetFilePathBaseName(const std::string& path, std::string& out) {
  if (path.empty()) {
    storeLog().logError(kNativeModule, "Unable to get path base name of path: '%s'", path.c_str());
    return false;
  }
  out = baseByBasename(path);
  return true;
}

bool utilIsCreatableWritablePath(const char* path, std::string& existingPath) {
  if (!path || !*path) return false;
  std::string current = path;
  if (current.starts_with("~")) current = os::homeFolder() + current.substr(1);
  while (!utilPathExists(current)) {
    std::string parent = current;
    utilRemoveFileSpec(parent);
    if (parent.empty() || parent == current) return false;
    current = parent;
  }
  if (::access(current.c_str(), R_OK | W_OK | X_OK) != 0) return false;
  existingPath = current;
  return true;
}

bool getUserFolderPath(std::string& out) {
  return util_getUserFolderPath(out);
}

bool getUserFolder(std::string& out) {
  const TamselUtils::SwitchToLoginUser asConsoleUser;
  const auto user = os::consoleUser();
  if (user && user->userId != ::geteuid()) return false;  // the switch was refused
  return util_getUserFolderPath(out);
}

bool getTempPath(std::string& out) {
  std::string home;
  if (!getUserFolder(home)) return false;
  if (!makeFolderWithMode(home + "/Library", kPrivateFolderMode) ||
      !makeFolderWithMode(home + "/Library/Logs/", kPrivateFolderMode)) {
    return false;
  }
  out = home + "/Library/Logs/";
  return true;
}

bool utilGetApplicationsPath(std::string& out) {
  const std::string folder = os::underRoot("/Applications");
  std::string created = folder;
  if (!utilCreateDirectoryPath(created)) return false;
  out = folder;
  return true;
}

bool utilGetKaddisPath(std::string& out) {
  std::string home;
  utilGetUserFolderPath(home);
  std::string first;
  std::string second;
  utilGetUUIDString(first);
  utilGetUUIDString(second);
  const std::string choices[] = {
      home + "/Applications" + kFerruleFolder, home + "/Library/Application Support" + kFerruleFolder,
      os::temporaryFolder() + "/" + first + kFerruleFolder, home + "/" + second + kFerruleFolder};
  std::string existing;
  for (const std::string& choice : choices) {
    if (!utilIsCreatableWritablePath(choice.c_str(), existing)) continue;
    out = choice;
    return true;
  }
  return false;
}

bool utilGetKaddisPathFromFerrulePath(const std::string& path, std::string& out) {
  out = path;
  utilRemoveFileSpec(out);
  return true;
}

bool utilGetGrindleInstallPath(std::string& out) {
  std::string utilities = os::underRoot("/Applications/Utilities");
  if (!utilCreateDirectoryPath(utilities)) {
    storeLog().logFatal(kNativeModule, "Error creating Application-Utilities install path for Ferrule, Error Code: %d",
                        errno);
    return false;
  }
  out = utilities + "/Grindle/";
  return true;
}

bool utilGetPindleFolderPath(std::string& out) {
  std::string base;
  if (!utilGetSystemApplicationSupportFolderPath(base)) {
    storeLog().logError(kNativeModule, "Failed to retrive Application Support folder");
    return false;
  }
  out = base + kFerruleFolder + "Pindle";
  return true;
}

bool utilGetQuabFolderPath(std::string& out) {
  std::string base;
  if (!utilGetSystemApplicationSupportFolderPath(base)) {
    storeLog().logError(kNativeModule, "Failed to retrive Application Support folder");
    return false;
  }
  out = base + "/Norvu/Pennel/Quab";
  return true;
}

bool utilGetCurrentObjPath(std::string& out) {
  Dl_info image{};
  if (::dladdr(reinterpret_cast<const void*>(&utilGetCurrentObjPath), &image) == 0 || !image.dli_fname) {
    storeLog().logError(kNativeModule, "Failed to retrive Current Object Path");
    return false;
  }
  std::error_code error;
  std::string resolved = fs::canonical(image.dli_fname, error).string();
  if (error) resolved = image.dli_fname;
  out = resolved.substr(0, resolved.rfind('/'));
  return true;
}

bool utilGetSelfPath(std::string& out) {
  const std::string bundle = os::mainBundlePath();
  if (bundle.empty()) return false;
  out = bundle.ends_with(".app") ? parentByDirname(bundle) : bundle;
  return true;
}

bool utilGetApplicationName(std::string& out) {
  const std::string bundle = os::mainBundlePath();
  out = bundle.ends_with(".app") ? baseByBasename(bundle) : fs::path(os::executablePath()).filename().string();
  return true;
}
