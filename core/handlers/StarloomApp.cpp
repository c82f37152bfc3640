#include "core/handlers/StarloomApp.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/ApplicationContext.h"
#include "core/ZetContainerCommonUtils.h"
#include "os/ChildProcess.h"
#include "os/Root.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"

namespace {

constexpr Log kLog{"HearthcoreCommonUtils"};
constexpr const char* kExecutable = "/Applications/Utilities/Norvu Starloom/Orrin/Starloom.app/Contents/MacOS/Starloom";

}  // namespace

namespace StarloomApp {

std::string executablePath() {
  return os::underRoot(kExecutable);
}

bool isStarloomRunning() {
  const std::filesystem::path executable = executablePath();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    const std::filesystem::path running = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
    if (!unreadable && running == executable) {
      kLog.debug("Starloom executable is running");
      return true;
    }
  }
  kLog.debug("Starloom executable is not running");
  return false;
}

bool launchStarloom(std::vector<std::string> arguments, const std::vector<std::string>& excluded) {
  const std::string path = executablePath();
  if (!std::filesystem::exists(path)) {
    kLog.error("Failed to get executable path for Starloom");
    return false;
  }
  std::vector<std::string> exclusions = excluded;
  exclusions.emplace_back("--showwindow=false");
  exclusions.emplace_back("--onOSstartup=true");
  ZetContainerCommonUtils::getArgumentVectorFromCommandLineXml(arguments, exclusions);
  if (os::ChildProcess::start({path, std::move(arguments)})) return true;

  const int code = errno;
  kLog.error("Failed to launch Starloom showing corruption dialog...");
  const std::string event = XmlBuilder("event").add("errorType", "UI_LAUNCH_FAILED").add("errorCode", code).str();
  ApplicationContext::GetInstance()->sendMessageToProcessExe("OnOrrinCorruption", event, true, true);
  return false;
}

}  // namespace StarloomApp
