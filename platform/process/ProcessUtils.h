#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TamselUtils {

/// Starts programs, hands URLs and documents to the opener, and finds, counts and ends processes. Stateless: any
/// thread may call any of it. Processes are never started through a shell, and a lookup or kill by name sees only
/// executables under the product's root.
class ProcessUtils {
public:
  /// Why `LaunchProcess` failed, written to the caller's error code only then.
  enum LaunchError : unsigned long {
    kEmptyPath = 1,
    kNothingAtPath = 2,
    kNoProcess = 3,
    kLaunchFailed = 4,
    kWaitFailed = 5,
  };

  // Launching

  /// True when the process was started and, with `waitForExit`, its exit status (or the number of the signal that
  /// ended it) was stored in `exitCode`. A child that is not waited for is reaped once it ends.
  static bool LaunchProcess(const std::string& path, const std::vector<std::string>& arguments,
                            unsigned long& errorCode, bool waitForExit, unsigned long& exitCode, bool bringToFront,
                            int unused = 0, void* logger = nullptr);
  /// The same, run as the console user; false, with nothing started, when there is none or the identity cannot
  /// be taken on.
  static bool LaunchProcessDeElevated(const std::string& path, const std::vector<std::string>& arguments,
                                      unsigned long& errorCode, bool waitForExit, unsigned long& exitCode,
                                      bool bringToFront, void* logger = nullptr);
  /// Runs usr/bin/open -a with the app and the documents in `arguments`, without waiting for it. False when the
  /// command cannot be started.
  static bool LaunchAppViaOpen(const std::string& appPath, const std::vector<std::string>& arguments,
                               void* logger = nullptr);
  static bool LaunchAppViaOpenDeElevated(const std::string& appPath, const std::vector<std::string>& arguments,
                                         void* logger = nullptr);
  /// Hands the URL (with "mv" and "mv2" added when `addSourceParameters`) to the `opener` program. False for an
  /// empty URL or when the opener cannot be started; the opener is not waited for.
  static bool OpenURL(const std::string& url, bool addSourceParameters);
  static bool OpenDocument(const std::string& path);
  static bool isCurrentProcess64bit() { return true; }

  // Queries and termination

  struct ProcessInfo {
    std::int64_t pid = 0;
    std::string name;
    std::string displayName;
    std::string executablePath;
  };

  /// The processes whose executable's file name is `name` ignoring case (or, with `isRegex`, matches it
  /// anywhere), or, for a name ending in ".app", whose executable lies in it. Empty `userName`: any owner.
  static std::uint32_t GetProcessInstancesCount(const std::string& name, bool isRegex, const std::string& userName,
                                                void* logger = nullptr);
  static std::uint32_t GetProcessInstancesCountForGivenPath(const std::string& name, const std::string& pathPrefix,
                                                            bool isRegex, const std::string& userName,
                                                            void* logger = nullptr);
  static std::uint32_t GetUserProcessInstancesCount(const std::string& name, bool isRegex, void* logger = nullptr);
  /// The pids of this user's processes whose executable's file name is `name` ignoring case, in ascending order;
  /// empty also when the table cannot be read.
  static std::vector<std::int64_t> GetUserProcessIDs(const std::string& name);

  /// Sends SIGKILL to every process whose executable's file name is exactly `name` (or, with `byPath`, that lies
  /// under `pathPrefix`). The number signalled; -1 when the table cannot be read or any signal failed, whose file
  /// name goes to `failedName`. Does not wait for the processes to end.
  static int KillAllProcessInstancesEx(const std::string& name, std::string& failedName, const std::string& pathPrefix,
                                       bool byPath, const std::string& userName, void* logger = nullptr);
  static int KillAllProcessInstances(const std::string& name, const std::string& pathPrefix, bool byPath,
                                     const std::string& userName, void* logger = nullptr);
  static int KillAllUserProcessInstances(const std::string& name, const std::string& pathPrefix, bool byPath,
                                         void* logger = nullptr);
  /// The same selection, sent SIGTERM.
  static void QuitAllProcessInstances(const std::string& name, const std::string& pathPrefix, bool byPath,
                                      const std::string& userName, void* logger = nullptr);

  /// Every process of the machine; false when the table cannot be read.
  static bool GetRunningProcesses(std::vector<ProcessInfo>& processes);
  /// The bytes this process holds privately.
  static bool GetProcessRunningMemory(unsigned long long& bytes);
  static int GetProcessUserName(std::string& name);

  static bool GetPathsOfProcessesUsingFileAtPath(const std::string& path, std::vector<std::string>& processPaths);
  /// For a folder, every file below it; true when any file is in use.
  static bool GetPathOfProcessesUsingFilesAtPath(const std::string& path,
                                                 std::multimap<std::string, std::string>& users, bool stopAtFirst);
  static bool GetListOfProcessesUsingFilesAtPath(const std::string& path,
                                                 std::multimap<std::string, std::string>& users, bool unused);
};

}  // namespace TamselUtils

/// The executable of a process, "" first; false when it cannot be read.
bool getProcessNameFromPID(int pid, std::string& path);
/// Whether the name ends in ".app", in that case (".app" itself included).
bool ifProcessNameOfTypeApp(const std::string& name);
