// Processes and system queries of the store's native utilities.
#include <elf.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "include/vesk_native.h"
#include "os/ChildProcess.h"
#include "os/Clock.h"
#include "os/DistributedNotification.h"
#include "os/FileContents.h"
#include "os/Root.h"
#include "platform/files/OSUtils.h"
#include "platform/process/ProcessUtils.h"
#include "prefstore/BraskSemaphores.h"
#include "prefstore/StoreLog.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNotifierLockId = 77445459;
constexpr int kNotifierLockHolders = 255;
constexpr const char* kTerminateNotification = "com.norvu.grindle.GrindleNotifier.TerminateInstance_Notification";
constexpr const char* kNotifierObject = "com.norvu.grindle.GrindleNotifier";
constexpr const char* kNotifierName = "Grindle Updates Notifier";
constexpr auto kNotifierQuitWait = 30s;
constexpr auto kNotifierKillWait = 2s;
constexpr auto kWaitSlice = 500ms;
constexpr auto kFrontWait = 10s;
constexpr auto kFrontSlice = 100ms;
constexpr int kMostGroups = 16;
constexpr std::size_t kGroupBuffer = 4096;  // room for one group record and its member names
constexpr gid_t kAdminGroupId = 80;
constexpr const char* kEnvironmentProgram = "/usr/bin/env";

/// A token where the platform would keep an autorelease pool.
struct AutoreleasePool {};

void logLaunch(const std::string& path, const std::vector<std::string>& arguments) {
  storeLog().logDebug(kNativeModule, "Launch Process at path %s", path.c_str());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    storeLog().logDebug(kNativeModule, "Launch Process With Arg %d : %s", static_cast<int>(i), arguments[i].c_str());
  }
}

std::optional<os::ChildProcess> startTask(const std::string& path, const std::vector<std::string>& arguments) {
  return os::ChildProcess::start({path, arguments});
}

/// Waits while `held` answers true, in slices, up to `limit` on the library's clock.
bool waitWhile(const std::function<bool()>& held, std::chrono::milliseconds limit) {
  const auto deadline = os::Clock::after(limit);
  while (held()) {
    if (os::Clock::now() >= deadline || !os::Clock::sleep(kWaitSlice)) return false;
  }
  return true;
}

/// Kills the notifier's processes that run from under the root.
void killNotifiers() {
  const std::string root = os::root() + "/";
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const pid_t pid = std::atoi(process.path().filename().c_str());
    if (pid <= 0) continue;
    std::error_code ignored;
    if (!fs::read_symlink(process.path() / "exe", ignored).string().starts_with(root)) continue;
    const std::string arguments = os::readFile(process.path() / "cmdline").value_or("");
    const std::string executable = arguments.substr(0, arguments.find('\0'));
    if (executable.find(kNotifierName) != std::string::npos) ::kill(pid, SIGKILL);
  }
}

}  // namespace

bool utilCreateProcessWithReturnCode(const std::string& path, const std::vector<std::string>& arguments,
                                     unsigned long& second, bool wait, unsigned long& exitStatus, bool) {
  if (path.empty()) {
    storeLog().logError(kNativeModule, "CreateProcess failed. PathToProcess does not exist.");
    return false;
  }
  if (!utilPathExists(path)) {
    storeLog().logError(kNativeModule, "File doesnot exists at: '%s'", path.c_str());
    return false;
  }
  logLaunch(path, arguments);
  storeLog().logInfo(kNativeModule, "Launch Process With Task ");
  // env runs the program in its own folder, and then is the program.
  std::vector<std::string> command{"-C", fs::path(path).parent_path().string(), "--", path};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto task = os::ChildProcess::start({kEnvironmentProgram, command});
  if (!task) {
    storeLog().logError(kNativeModule, "Launch Process With Task ");
    return false;
  }
  if (!wait) {
    second = 0;
    exitStatus = 0;
    return true;
  }
  exitStatus = static_cast<unsigned long>(static_cast<long>(task->wait().value_or(-1)));
  return true;
}

bool utilCreateProcess(const std::string& path, const std::vector<std::string>& arguments, bool bringToFront,
                       ProcessWatcher watcher) {
  if (path.empty() || !utilPathExists(path)) return false;
  logLaunch(path, arguments);
  storeLog().logInfo(kNativeModule, "Launch Process With Task ");
  auto task = startTask(path, arguments);
  if (!task) return false;
  const pid_t pid = task->pid();
  if (bringToFront) {
    storeLog().logInfo(kNativeModule, "Launching process .... %d", pid);
    // Without a window server, a process is in front once it runs its own program.
    const bool shown = waitWhile([&] { return !fs::exists(fs::path("/proc") / std::to_string(pid) / "exe"); },
                                 std::chrono::duration_cast<std::chrono::milliseconds>(kFrontWait));
    if (shown) {
      storeLog().logInfo(kNativeModule, "Bring to front process .... %d", pid);
    } else {
      storeLog().logWarn(kNativeModule, "Failed bring front... took much time to Launch Process %s", path.c_str());
    }
    return true;
  }
  if (watcher && pid != 0) {
    // The watcher runs on its own; nobody joins it.
    std::thread([watcher, pid] {
      // NOLINTNEXTLINE(performance-no-int-to-ptr): the watcher's context is the process id itself
      watcher(reinterpret_cast<void*>(static_cast<std::intptr_t>(pid)));
    }).detach();
  }
  return true;
}

bool utilCreateProcessWithoutUI(const std::string& path, const std::vector<std::string>& arguments,
                                ProcessWatcher watcher) {
  return utilCreateProcess(path, arguments, false, watcher);
}

bool utilLaunchApplication(const std::string& path) {
  if (!utilPathExists(path)) return false;
  return startTask(path, {}).has_value();
}

bool utilOpenURL(const std::string& url) {
  return TamselUtils::ProcessUtils::OpenURL(url, false);
}

bool utilCloseAllNotificationWorkflows() {
  auto lock = std::make_unique<BraskSemaphoreLock>(kNotifierLockId, kNotifierLockHolders, kLockTypeMachine);
  if (!lock->isLocked()) return true;
  os::postDistributedNotification(kTerminateNotification, kNotifierObject);
  const auto locked = [&] { return lock->isLocked(); };
  if (waitWhile(locked, kNotifierQuitWait)) return true;

  storeLog().logWarn(kNativeModule, "Error Failed to close Notification Workflows. Trying to kill update notifier.");
  killNotifiers();
  if (waitWhile(locked, kNotifierKillWait)) return true;
  storeLog().logWarn(kNativeModule, "Error Failed to kill update notifier.");
  return false;
}

bool utilIsUserAdmin() {
  std::array<char, LOGIN_NAME_MAX + 1> login{};
  std::string name = ::getlogin_r(login.data(), login.size()) == 0 ? login.data() : "";
  if (name.empty() && !utilGetUserName(name)) return false;
  std::array<gid_t, kMostGroups> groups{};
  int count = kMostGroups;
  ::getgrouplist(name.c_str(), ::getegid(), groups.data(), &count);
  for (int i = 0; i < std::min(count, kMostGroups); ++i) {
    if (groups[i] == kAdminGroupId) return true;
    group storage{};
    std::array<char, kGroupBuffer> buffer{};
    group* entry = nullptr;
    if (::getgrgid_r(groups[i], &storage, buffer.data(), buffer.size(), &entry) != 0) entry = nullptr;
    if (entry && std::string_view(entry->gr_name) == "admin") return true;
  }
  return false;
}

bool utilIsUserRoot() {
  return ::geteuid() == 0;
}

bool utilGetCurrentOSVersion(os_version& out) {
  TamselUtils::OSUtils::OSVersion version;
  if (!TamselUtils::OSUtils::GetCurrentOSVersion(version)) {
    storeLog().logFatal(kNativeModule, "Unable to retrieve OS major version");
    return false;
  }
  out = {version.major, version.minor, version.patch};
  storeLog().logDebug(kNativeModule, "System OS Version - major = %ld, minor = %ld, bugFix = %ld",
                      static_cast<long>(out.major), static_cast<long>(out.minor), static_cast<long>(out.bugFix));
  return true;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature takes the text by value
bool utilGetOSVersionFromOSVersionString(std::string text, os_version& out) {
  std::int64_t* fields[] = {&out.major, &out.minor, &out.bugFix};
  std::size_t start = 0;
  for (std::int64_t* field : fields) {
    if (start == std::string::npos || start > text.size()) {
      *field = 0;
      continue;
    }
    const std::size_t dot = text.find('.', start);
    *field = std::atol(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start).c_str());
    start = dot == std::string::npos ? std::string::npos : dot + 1;
  }
  return true;
}

int utilCompareOSVersion(os_version& first, os_version& second) {
  const std::int64_t a[] = {first.major, first.minor, first.bugFix};
  const std::int64_t b[] = {second.major, second.minor, second.bugFix};
  for (int i = 0; i < 3; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

bool utilIs64Bit() {
  // The header alone tells; the program itself may be large.
  Elf64_Ehdr elf{};
  std::ifstream program("/proc/self/exe", std::ios::binary);
  if (!program.read(reinterpret_cast<char*>(&elf), sizeof elf) || elf.e_ident[EI_CLASS] != ELFCLASS64) return false;
  return elf.e_machine == EM_X86_64 || elf.e_machine == EM_PPC64;
}

void* utilGetPool() {
  return std::make_unique<AutoreleasePool>().release();
}

void utilReleasePool(void* pool) {
  std::unique_ptr<AutoreleasePool> owned(static_cast<AutoreleasePool*>(pool));
}

bool utilGetOSLanguage(std::string&) {
  return true;
}

std::uint64_t utilGetCurrTime() {
  const std::int64_t now = os::Clock::unixSeconds();
  if (now >= 0) return static_cast<std::uint64_t>(now);
  storeLog().logError(kNativeModule, "Unable to get current time using gettimeofday");
  return 0;
}
