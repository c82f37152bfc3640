#include "platform/system/grindleOSUtilities.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "os/ConsoleUser.h"
#include "os/ProcessTable.h"
#include "os/Root.h"
#include "platform/files/FileUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/system/DiskImageTool.h"

namespace fs = std::filesystem;
using TamselUtils::FileUtils;

namespace diskimages = TamselUtils::diskimages;

namespace {

constexpr unsigned int kEmptyPathError = static_cast<unsigned int>(-80);

const std::vector<std::string> kAttachOptions = {"-noverify", "-noautoopen", "-noautofsck", "-readonly", "-quiet"};

/// Copies a tree with its modes and links as links. The folder above `destination` must exist.
bool copyTree(const std::string& source, const std::string& destination) {
  std::error_code error;
  fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  return !error;
}

bool isFolder(const std::string& path) {
  bool folder = false;
  return FileUtils::PathExists(path, folder) && folder;
}

bool createFolders(const std::string& path) {
  return FileUtils::CreateDirectoryAtPathEx(path, nullptr, false);
}

bool removeTree(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  return !error;
}

std::string selfPath() {
  std::string self;
  FileUtils::GetDirectoryPath(FileUtils::kHostApplication, self);
  return self;
}

}  // namespace

bool grindleOSUtilities::utilCopyApp(const std::string& source, const std::string& destination, bool keepExisting) {
  if (!isFolder(source)) return false;
  if (isFolder(destination)) {
    if (keepExisting) return false;
    removeTree(destination);
  }
  return copyTree(source, destination);
}

bool grindleOSUtilities::utilDeleteFolder(const std::string& path, bool) {
  std::error_code error;
  return fs::remove_all(path, error) > 0 && !error;
}

bool grindleOSUtilities::utilCopySrcFolderToDestFolder(const std::string& source, const std::string& destination) {
  std::error_code error;
  return fs::exists(source, error) && !fs::exists(fs::symlink_status(destination, error)) &&
         copyTree(source, destination);
}

bool grindleOSUtilities::isFilePresent(const char* path) {
  return path && FileUtils::PathExists(path);
}

bool grindleOSUtilities::utilGetGrindleBrelmPath(std::string& path) {
  std::string folder;
  if (!FileUtils::GetDirectoryPath(FileUtils::kApplicationManagerUtilities, folder)) return false;
  FileUtils::RemoveSeparatorAtEnd(folder);
  path = folder;
  return true;
}

bool grindleOSUtilities::utilGetTempPath(std::string& path) {
  path = os::temporaryFolder() + "/";
  return true;
}

bool grindleOSUtilities::utilGetUserFolderPath(std::string& path) {
  return FileUtils::GetDirectoryPath(FileUtils::kUserHome, path);
}

bool grindleOSUtilities::utilGetSelfPath(std::string& path) {
  const std::string self = selfPath();
  if (self.empty()) return false;
  path = self.ends_with(".app") ? fs::path(self).parent_path().string() : self;
  return true;
}

bool grindleOSUtilities::utilGetUtf8StringFromUnicodeString(const char* text, std::string& out) {
  out = text ? text : "";
  return true;
}

bool grindleOSUtilities::utilGetOSStringFromUTF8String(const char* text, std::string& out) {
  out = text ? text : "";
  return true;
}

bool grindleOSUtilities::utilDeleteFile(const std::string& path, unsigned int& errorCode, bool) {
  if (path.empty()) {
    errorCode = kEmptyPathError;
    return false;
  }
  struct stat item {};
  if (::lstat(path.c_str(), &item) != 0) return true;
  std::error_code error;
  fs::remove_all(path, error);
  if (error) {
    errorCode = static_cast<unsigned int>(error.value());
    return false;
  }
  return true;
}

bool grindleOSUtilities::utilIsCreatableWritablePath(const char* path, std::string& folder) {
  if (!path || !*path) return false;
  std::string candidate = path;
  // Only our own "~" is expanded; "~name" is no folder of ours.
  if (candidate == "~" || candidate.starts_with("~/")) candidate = os::homeFolder() + candidate.substr(1);
  while (!FileUtils::PathExists(candidate)) {
    const auto slash = candidate.find_last_of('/');
    if (slash == std::string::npos) return false;
    candidate = slash == 0 ? "/" : candidate.substr(0, slash);
  }
  if (!isFolder(candidate) || ::access(candidate.c_str(), R_OK | W_OK | X_OK) != 0) return false;
  folder = candidate;
  return true;
}

bool grindleOSUtilities::utilGetUUIDString(std::string& text) {
  return StringUtils::GUIDString(text);
}

bool grindleOSUtilities::utilGetUserAppDataPath(std::string& path) {
  std::string home;
  if (!utilGetUserFolderPath(home) || home.empty()) return false;
  std::string guid;
  utilGetUUIDString(guid);
  for (const std::string& candidate : {home + "/Applications", home + "/Library/Application Support",
                                       os::temporaryFolder() + "/" + guid, home + "/" + guid}) {
    std::string ancestor;
    if (utilIsCreatableWritablePath(candidate.c_str(), ancestor)) {
      path = candidate;
      return true;
    }
  }
  return false;
}

bool grindleOSUtilities::utilMountDmgAtPath(const std::string& image, const std::string& mountPoint, std::string& found,
                                            bool browse, bool& attachFailed) {
  std::vector<std::string> arguments{"attach", image};
  arguments.insert(arguments.end(), kAttachOptions.begin(), kAttachOptions.end());
  if (!mountPoint.empty()) arguments.insert(arguments.end(), {"-mountpoint", mountPoint});
  if (!browse) arguments.emplace_back("-nobrowse");
  const auto attached = diskimages::runTool("hdiutil", arguments);
  attachFailed = !attached || attached->exitStatus != 0;

  const auto listed = diskimages::runTool("hdiutil", {"attach", "-plist", image});
  if (!listed || listed->exitStatus != 0) return false;
  const diskimages::Plist root = diskimages::parsePlist(listed->output);
  plist_t entities = diskimages::arrayAt(root.get(), "system-entities");
  if (!entities) return false;
  found = diskimages::firstMountPoint(entities);
  return true;
}

bool grindleOSUtilities::utilMountDmgAtPathNoBrowse(const std::string& image, const std::string& mountPoint,
                                                    std::string& found, bool, bool& mountedHere) {
  std::vector<std::string> arguments{"attach",      image,       "-noverify", "-noautoopen", "-nobrowse",
                                     "-noautofsck", "-readonly", "-quiet",    "-mountpoint", mountPoint};
  const auto attached = diskimages::runTool("hdiutil", arguments);
  if (attached && attached->exitStatus == 0) {
    found = mountPoint;
    mountedHere = true;
    return !found.empty();
  }
  const auto existing = diskimages::mountPointOfAttachedImage(image);
  if (!existing || existing->empty()) return false;
  found = *existing;
  mountedHere = false;
  return true;
}

bool grindleOSUtilities::utilUnmountDmgAtPath(const std::string& mountPoint) {
  const auto run = diskimages::runTool("hdiutil", {"detach", mountPoint, "-quiet"});
  return run && run->exitStatus == 0;
}

bool grindleOSUtilities::utilDeleteFolderContents(const std::string& path, bool) {
  return removeTree(path) && createFolders(path);
}

bool grindleOSUtilities::utilCreateDirectoryPath(const std::string& path) {
  return createFolders(path);
}

bool grindleOSUtilities::utilCreateAndGetTempFolderPath(std::string& path) {
  const std::string folder = os::temporaryFolder() + "/" + StringUtils::GUIDString();
  if (!createFolders(folder)) return false;
  path = folder;
  return true;
}

bool grindleOSUtilities::utilGetUserFolderPathNew(std::string& path) {
  const auto user = os::consoleUser();
  if (!user) return false;
  path = os::homeFolderOf(user->name);
  return !path.empty();
}

unsigned long grindleOSUtilities::utilGetParentProcessId(unsigned long pid) {
  const auto entry = os::processEntry(static_cast<pid_t>(pid));
  return entry ? static_cast<unsigned long>(entry->parentPid) : 0;
}

std::string grindleOSUtilities::utilGetProcessCommandLine(unsigned long pid) {
  std::string text = os::commandLine(static_cast<pid_t>(pid)).value_or("");
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

int grindleOSUtilities::utilGetAllProcessList(ProcessEntry** list, size_t* count) {
  if (!list || !count || *list) return -1;
  const auto table = os::processTable();
  if (!table) return 1;
  auto* entries = new ProcessEntry[table->empty() ? 1 : table->size()];
  for (size_t i = 0; i < table->size(); ++i) {
    const os::ProcessEntry& from = (*table)[i];
    entries[i].pid = from.pid;
    entries[i].parentPid = from.parentPid;
    entries[i].effectiveUid = from.effectiveUid;
    std::strncpy(entries[i].command, from.command.c_str(), sizeof entries[i].command - 1);
  }
  *list = entries;
  *count = table->size();
  return 0;
}
