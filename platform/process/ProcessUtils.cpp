/*
 * Starts programs directly, through open or through the configured opener, as this process's user
 * or as the console user. The de-elevated variants first ask deElevatedIdentity whom to run as;
 * the answer goes on to launch or startUnwaited, where an empty user means this process's own
 * identity. launch checks the path, starts the child, may bring it to the front and may wait for
 * it; report copies the result to the caller's variables. A child started as another user has no
 * owning object here, so it is abandoned or reaped by its pid.
 */
#include "platform/process/ProcessUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "os/ChildProcess.h"
#include "os/Clock.h"
#include "os/ConsoleUser.h"
#include "os/FileContents.h"
#include "os/ProcessAsUser.h"
#include "os/Root.h"
#include "os/Settings.h"
#include "os/WindowServer.h"
#include "platform/http/URLUtils.h"
#include "platform/logging/Log.h"

namespace TamselUtils {
namespace {

constexpr Log kLog = Log::utility("ProcessUtils");
constexpr auto kBringToFrontWait = 5000ms;
constexpr auto kBringToFrontPoll = 10ms;

// The cast is valid only if the pointer was an AbstractLogger* when it became void*; a caller with
// a derived logger must convert it to that type first.
Log logTo(void* logger) {
  return kLog.to(static_cast<tamsel::AbstractLogger*>(logger));
}

// Looks at once, then about every 10 ms for up to 5 s, because a process just started may not be
// known as an application yet. Failure is only logged and does not change the result of the
// launch.
void bringToFront(pid_t pid, const Log& log) {
  log.info("Searching for application with PID %d", pid);
  const auto deadline = os::Clock::after(kBringToFrontWait);
  for (;;) {
    if (os::runningApplication(pid)) {
      log.info("Bring application with PID %d to front", pid);
      if (os::activateApplication(pid)) {
        log.info("Bring to front success");
      } else {
        log.warn("Bring to front failed");
      }
      return;
    }
    if (!os::Clock::sleep(kBringToFrontPoll) || deadline < os::Clock::now()) break;
  }
  log.error("Could not find any application running with PID %d. Cannot do bringToFront", pid);
}

std::string addSourceParameters(const std::string& url) {
  return URLUtils::addQueryParamsToUrl(url, {{"mv", "product"}, {"mv2", "tessel"}});
}

/// Why a launch failed, or how it went.
struct Launched {
  // Stays false for kWaitFailed too, although the program did start, so a caller that retries on
  // false may run it twice.
  bool started = false;
  std::optional<unsigned long> error;
  std::optional<unsigned long> exitCode;
};

Launched launch(const std::string& path, const std::vector<std::string>& arguments, bool waitForExit,
                bool bringToFrontFlag, const Log& log, const std::optional<os::ConsoleUser>& user) {
  if (path.empty()) {
    log.error("Inside LaunchProcess. Empty process path");
    return {.error = ProcessUtils::kEmptyPath};
  }
  struct stat item {};
  // stat follows symbolic links, so a link whose target is gone also counts as nothing at the
  // path.
  if (::stat(path.c_str(), &item) != 0) {
    log.error("Inside LaunchProcess. Process does not exists at: %s", path.c_str());
    return {.error = ProcessUtils::kNothingAtPath};
  }
  log.debug("Launch Process at path %s", path.c_str());
  for (size_t i = 0; i < arguments.size(); ++i) {
    log.debug("Launch Process With Arg %d : %s", static_cast<int>(i), arguments[i].c_str());
  }
  log.info("Launch Process With Task ");

  // A path without "/" names a file in the working folder, never one on the PATH.
  const os::Command command{path.find('/') == std::string::npos ? "./" + path : path, arguments};
  // child owns a process started under this process's identity. For another user it stays empty
  // and only pid is set; the steps below choose how to let go of the process or reap it by that
  // difference.
  std::optional<os::ChildProcess> child;
  std::optional<pid_t> pid;
  if (user) {
    pid = os::startAsUser(command, user->userId, user->groupId, user->name);
  } else if ((child = os::ChildProcess::start(command, os::ChildStreams::inherited()))) {
    pid = child->pid();
  }
  if (!pid) {
    log.error("launchedTaskWithLaunchPath failed with exception : %s", os::describeError(errno).c_str());
    return {.error = ProcessUtils::kLaunchFailed};
  }
  // Must come before the wait, after which the application would have ended. With waitForExit, the
  // search can put off the wait by about 5 s.
  if (bringToFrontFlag) bringToFront(*pid, log);
  if (!waitForExit) {
    if (user) os::abandonUserChild(*pid);
    return {.started = true};
  }
  // Waited for without reaping, which tells an exit status from a signal; the owner of the child reaps it.
  const auto termination = os::waitForTermination(*pid);
  // Called only to reap: the status was already read above, and this result is not used.
  if (child) {
    child->wait();
  } else if (termination) {
    os::reapUserChild(*pid);
  }
  if (!termination) {
    log.error("launchedTaskWithLaunchPath. Exception while fetching terminationStatus");
    return {.error = ProcessUtils::kWaitFailed};
  }
  return {.started = true, .exitCode = static_cast<unsigned long>(static_cast<long>(*termination))};
}

// Writes only what is known: success leaves errorCode alone, and exitCode changes only after a
// completed wait.
bool report(const Launched& launched, unsigned long& errorCode, unsigned long& exitCode) {
  if (launched.error) errorCode = *launched.error;
  if (launched.exitCode) exitCode = *launched.exitCode;
  return launched.started;
}

/// Who a de-elevated launch runs as: nobody when there is no console user or no way to become it; no one else
/// when this process is that user already.
std::optional<std::optional<os::ConsoleUser>> deElevatedIdentity(const Log& log) {
  // Take a console user with uid 501 and gid 20. A process with those effective ids gets an empty
  // user, so no switch is made; one with effective uid 0 gets the user to switch to; others are
  // refused. The own-user test must precede the root test, or a process that already is that user
  // would be refused.
  const auto user = os::consoleUser();
  if (!user || user->name == "loginwindow") return std::nullopt;
  if (user->userId == ::geteuid() && user->groupId == ::getegid()) return std::optional<os::ConsoleUser>{};
  if (::geteuid() != 0) {
    log.warn("Can not change the effective user ID of process.");
    return std::nullopt;
  }
  return std::optional<os::ConsoleUser>{user};
}

os::Command openCommand(const std::string& appPath, const std::vector<std::string>& arguments, const Log& log) {
  os::Command command{os::underRoot("/usr/bin/open"), {"-a", appPath}};
  // The caller's arguments follow the app, so {"a.txt"} ends up as -a, the app path, a.txt.
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  log.debug("Launching App using command -  /usr/bin/open ");
  for (const std::string& argument : command.arguments) log.debug(" %s", argument.c_str());
  return command;
}

/// Starts a program that nobody waits for; it is reaped once it ends.
bool startUnwaited(const os::Command& command, const std::optional<os::ConsoleUser>& user) {
  if (!user) return os::ChildProcess::start(command).has_value();
  const auto pid = os::startAsUser(command, user->userId, user->groupId, user->name);
  if (pid) os::abandonUserChild(*pid);
  return pid.has_value();
}

}  // namespace

bool ProcessUtils::LaunchProcess(const std::string& path, const std::vector<std::string>& arguments,
                                 unsigned long& errorCode, bool waitForExit, unsigned long& exitCode,
                                 bool bringToFrontFlag, int, void* logger) {
  return report(launch(path, arguments, waitForExit, bringToFrontFlag, logTo(logger), std::nullopt), errorCode,
                exitCode);
}

bool ProcessUtils::LaunchProcessDeElevated(const std::string& path, const std::vector<std::string>& arguments,
                                           unsigned long& errorCode, bool waitForExit, unsigned long& exitCode,
                                           bool bringToFrontFlag, void* logger) {
  const Log log = logTo(logger);
  log.info("Launching process in de elevated mode %s", path.c_str());
  const auto identity = deElevatedIdentity(log);
  // Returns before launch, so errorCode and exitCode keep the values the caller gave them.
  if (!identity) return false;
  const bool started =
      report(launch(path, arguments, waitForExit, bringToFrontFlag, log, *identity), errorCode, exitCode);
  if (!started) log.error("Launching the Process failed.");
  return started;
}

bool ProcessUtils::LaunchAppViaOpen(const std::string& appPath, const std::vector<std::string>& arguments,
                                    void* logger) {
  return startUnwaited(openCommand(appPath, arguments, logTo(logger)), std::nullopt);
}

bool ProcessUtils::LaunchAppViaOpenDeElevated(const std::string& appPath, const std::vector<std::string>& arguments,
                                              void* logger) {
  const Log log = logTo(logger);
  log.info("Launching App in de elevated mode %s", appPath.c_str());
  const auto identity = deElevatedIdentity(log);
  // Only the outer optional is tested: an empty inner one is a valid answer and starts the app as
  // this process's own user.
  return identity && startUnwaited(openCommand(appPath, arguments, log), *identity);
}

bool ProcessUtils::OpenURL(const std::string& url, bool addSourceParametersFlag) {
  if (url.empty()) return false;
  // The opener would read a leading "-" as one of its options, and no URL begins with one.
  if (url.front() == '-') {
    kLog.warn("Refusing to open a URL that begins with '-'");
    return false;
  }
  // True means that the opener was started, not that it could open the URL.
  return startUnwaited({os::settings()->opener, {addSourceParametersFlag ? addSourceParameters(url) : url}},
                       std::nullopt);
}

bool ProcessUtils::OpenDocument(const std::string& path) {
  if (path.empty()) return false;
  // The same file by a name that the opener cannot mistake for one of its options.
  const std::string document = path.front() == '-' ? "./" + path : path;
  // "-a.pdf" is passed as "./-a.pdf", while "/tmp/-a.pdf" begins with "/" and stays as it is.
  return startUnwaited({os::settings()->opener, {document}}, std::nullopt);
}

}  // namespace TamselUtils
