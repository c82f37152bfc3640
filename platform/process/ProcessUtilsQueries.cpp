#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "os/ProcessTable.h"
#include "os/WindowServer.h"
#include "platform/process/ProcessUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"

namespace fs = std::filesystem;

namespace TamselUtils {
namespace {

std::string fileNameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

/// The rules of counting for one executable path: its owner, the prefix, then the name.
bool countsAs(const std::string& path, const os::ProcessEntry& entry, const std::string& name, bool isRegex,
              const std::string& pathPrefix, const std::string& userName) {
  if (!userName.empty() && os::userName(entry.effectiveUid) != userName) return false;
  if (!pathPrefix.empty() && !path.starts_with(pathPrefix)) return false;
  if (isRegex) return StringUtils::MatchRegularExpression(name, fileNameOf(path), false);
  return equalIgnoringCase(fileNameOf(path), name) || (name.ends_with(".app") && path.find(name) != std::string::npos);
}

/// The executable that a lookup by name may see: one under the root.
std::optional<std::string> visibleExecutable(pid_t pid) {
  auto path = os::executablePath(pid);
  if (!path || !os::isUnderRoot(*path)) return std::nullopt;
  return path;
}

/// The path that the session reports for an application, when it is one and lies under the root.
std::optional<std::string> applicationPath(pid_t pid) {
  const auto application = os::runningApplication(pid);
  if (!application || !os::isUnderRoot(application->executablePath)) return std::nullopt;
  return application->executablePath;
}

std::uint32_t countInstances(const std::string& name, const std::string& pathPrefix, bool isRegex,
                             const std::string& userName) {
  const auto table = os::processTable();
  if (!table) return 0;
  std::uint32_t count = 0;
  for (const os::ProcessEntry& entry : *table) {
    const auto path = visibleExecutable(entry.pid);
    if (path) {
      if (!userName.empty() && os::userName(entry.effectiveUid) != userName) continue;
      if (countsAs(*path, entry, name, isRegex, pathPrefix, userName)) {
        ++count;
        continue;
      }
    }
    // Until something matched, an application may also be known by the path the session reports for it.
    if (count == 0) {
      const auto reported = applicationPath(entry.pid);
      if (reported && countsAs(*reported, entry, name, isRegex, pathPrefix, userName)) count = 1;
    }
  }
  return count;
}

/// Signals each process that killing selects; the number signalled, -1 when any delivery failed.
int signalInstances(const std::string& name, std::string* failedName, const std::string& pathPrefix, bool byPath,
                    const std::string& userName, int signal) {
  if (byPath && pathPrefix.empty()) return 0;
  const auto table = os::processTable();
  if (!table || table->empty()) return -1;
  int count = 0;
  bool failed = false;
  for (const os::ProcessEntry& entry : *table) {
    auto path = visibleExecutable(entry.pid);
    if (!path) continue;
    if (!byPath && fileNameOf(*path) != name) {
      path = applicationPath(entry.pid);
      if (!path || fileNameOf(*path) != name) continue;
    }
    if (!pathPrefix.empty() && !path->starts_with(pathPrefix)) continue;
    if (!userName.empty() && os::userName(entry.effectiveUid) != userName) continue;
    ++count;
    if (::kill(entry.pid, signal) != 0) {
      failed = true;
      if (failedName) *failedName = fileNameOf(*path);
    }
  }
  return failed ? -1 : count;
}

std::string ownUserName() {
  return os::userName(::getuid());
}

}  // namespace

std::uint32_t ProcessUtils::GetProcessInstancesCount(const std::string& name, bool isRegex, const std::string& userName,
                                                     void*) {
  return countInstances(name, "", isRegex, userName);
}

std::uint32_t ProcessUtils::GetProcessInstancesCountForGivenPath(const std::string& name, const std::string& pathPrefix,
                                                                 bool isRegex, const std::string& userName, void*) {
  return countInstances(name, pathPrefix, isRegex, userName);
}

std::uint32_t ProcessUtils::GetUserProcessInstancesCount(const std::string& name, bool isRegex, void*) {
  return countInstances(name, "", isRegex, ownUserName());
}

std::vector<std::int64_t> ProcessUtils::GetUserProcessIDs(const std::string& name) {
  std::vector<std::int64_t> pids;
  const auto table = os::processTable();
  if (!table) return pids;
  const std::string user = ownUserName();
  for (const os::ProcessEntry& entry : *table) {
    const auto path = visibleExecutable(entry.pid);
    if (path && countsAs(*path, entry, name, false, "", user)) pids.push_back(entry.pid);
  }
  return pids;
}

int ProcessUtils::KillAllProcessInstancesEx(const std::string& name, std::string& failedName,
                                            const std::string& pathPrefix, bool byPath, const std::string& userName,
                                            void*) {
  return signalInstances(name, &failedName, pathPrefix, byPath, userName, SIGKILL);
}

int ProcessUtils::KillAllProcessInstances(const std::string& name, const std::string& pathPrefix, bool byPath,
                                          const std::string& userName, void*) {
  return signalInstances(name, nullptr, pathPrefix, byPath, userName, SIGKILL);
}

int ProcessUtils::KillAllUserProcessInstances(const std::string& name, const std::string& pathPrefix, bool byPath,
                                              void*) {
  return signalInstances(name, nullptr, pathPrefix, byPath, ownUserName(), SIGKILL);
}

void ProcessUtils::QuitAllProcessInstances(const std::string& name, const std::string& pathPrefix, bool byPath,
                                           const std::string& userName, void*) {
  signalInstances(name, nullptr, pathPrefix, byPath, userName, SIGTERM);
}

bool ProcessUtils::GetRunningProcesses(std::vector<ProcessInfo>& processes) {
  processes.clear();
  const auto table = os::processTable();
  if (!table) return false;
  for (const os::ProcessEntry& entry : *table) {
    if (const auto application = os::runningApplication(entry.pid)) {
      const std::string name = fileNameOf(application->executablePath);
      if (name.empty()) continue;
      processes.push_back({entry.pid, name, application->displayName.empty() ? name : application->displayName,
                           application->executablePath});
      continue;
    }
    const std::string path = os::executablePath(entry.pid).value_or("");
    // The kernel cuts its short name at 15 bytes; the executable's name is then the better one.
    const std::string name = entry.command.size() >= 15 && !path.empty() ? fileNameOf(path) : entry.command;
    processes.push_back({entry.pid, name, name, path});
  }
  return true;
}

bool ProcessUtils::GetProcessRunningMemory(unsigned long long& bytes) {
  bytes = os::privateMemoryBytes();
  return bytes != 0;
}

int ProcessUtils::GetProcessUserName(std::string& name) {
  name = ownUserName();
  return 0;
}

bool ProcessUtils::GetPathsOfProcessesUsingFileAtPath(const std::string& path, std::vector<std::string>& processPaths) {
  const auto users = os::processesUsingFile(path);
  for (const pid_t pid : users) {
    if (auto executable = os::executablePath(pid)) processPaths.push_back(std::move(*executable));
  }
  return !users.empty();
}

bool ProcessUtils::GetPathOfProcessesUsingFilesAtPath(const std::string& path,
                                                      std::multimap<std::string, std::string>& users,
                                                      bool stopAtFirst) {
  const auto examine = [&](const std::string& file) {
    std::vector<std::string> found;
    if (!GetPathsOfProcessesUsingFileAtPath(file, found)) return false;
    for (std::string& process : found) users.emplace(file, std::move(process));
    return true;
  };
  struct stat item {};
  if (::stat(path.c_str(), &item) != 0) return false;
  if (!S_ISDIR(item.st_mode)) return examine(path);

  bool anyInUse = false;
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, error);
       entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (error) break;
    if (entry->is_directory(error) && !entry->is_symlink(error)) continue;
    if (examine(entry->path()) && (anyInUse = true, stopAtFirst)) break;
  }
  return anyInUse;
}

bool ProcessUtils::GetListOfProcessesUsingFilesAtPath(const std::string&, std::multimap<std::string, std::string>&,
                                                      bool) {
  return true;
}

}  // namespace TamselUtils

bool getProcessNameFromPID(int pid, std::string& path) {
  path = "";
  auto executable = os::executablePath(pid);
  if (!executable) return false;
  path = std::move(*executable);
  return true;
}

bool ifProcessNameOfTypeApp(const std::string& name) {
  return name.size() >= 4 && name.ends_with(".app");
}
