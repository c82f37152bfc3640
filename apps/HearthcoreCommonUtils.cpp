#include "apps/HearthcoreCommonUtils.h"

#include <chrono>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/ZetContainerCommonUtils.h"
#include "os/Clock.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "platform/xml/XmlBuilder.h"

namespace norvu::Hearthcore {

namespace {

constexpr Log kLog{"HearthcoreCommonUtils"};
constexpr const char* kProcessName = "Starloom";
constexpr const char* kExecutable = "/Contents/MacOS/Starloom";
constexpr int kUILaunchPolls = 499;
constexpr std::chrono::milliseconds kUILaunchPoll{10};

using TamselUtils::FileUtils;

}  // namespace

bool HearthcoreCommonUtils::GetAppPath(std::string& path, AppToBeLaunched app) {
  std::string bundle;
  const auto folder = app == kDesktopApp ? FileUtils::kStarloomUtilitiesAlt : FileUtils::kStarloomUtilities;
  if (!FileUtils::GetDirectoryPath(folder, bundle)) return false;
  FileUtils::AppendPath(bundle, app == kDesktopApp ? "Orrin" : "Utils");
  FileUtils::AppendPath(bundle, app == kDesktopApp ? "Starloom.app" : "Starloom Installer.app");
  if (!FileUtils::PathExists(bundle)) return false;
  path = bundle;
  return true;
}

std::string HearthcoreCommonUtils::getOrrinVersionInstalledOnMachine() {
  MessageObject message;
  message.targetType = "Core";
  message.targetID = "Core";
  message.targetVersion = "1.0";
  message.message = "GetCurrentApplicationVersion";
  return ApplicationContext::GetInstance()->getExternalGateway()->sendSyncMessage(message);
}

bool HearthcoreCommonUtils::isStarloomRunning() {
  return isStarloomExecutableRunning();
}

bool HearthcoreCommonUtils::isStarloomExecutableRunning() {
  if (TamselUtils::ProcessUtils::GetUserProcessInstancesCount(kProcessName, false) >= 1) {
    kLog.debug("Starloom executable is running");
    return true;
  }
  kLog.debug("Starloom executable is not running");
  return false;
}

bool HearthcoreCommonUtils::launchStarloom(std::vector<std::string> arguments, bool waitForUILaunch,
                                           const std::vector<std::string>& excludedArguments) {
  std::string path;
  if (GetAppPath(path, kDesktopApp)) path += kExecutable;
  if (path.empty() || !FileUtils::PathExists(path)) {
    kLog.error("Failed to get executable path for Starloom");
    return false;
  }
  ApplicationContext& context = *ApplicationContext::GetInstance();
  if (waitForUILaunch) context.m_uiLaunched = false;

  std::vector<std::string> exclusions = excludedArguments;
  exclusions.emplace_back("--showwindow=false");
  exclusions.emplace_back("--onOSstartup=true");
  ZetContainerCommonUtils::getArgumentVectorFromCommandLineXml(arguments, exclusions);

  unsigned long error = 0;
  unsigned long exitCode = 0;
  if (!TamselUtils::ProcessUtils::LaunchProcess(path, arguments, error, false, exitCode, false)) {
    kLog.error("Failed to launch Starloom showing corruption dialog...");
    const std::string event = XmlBuilder("event").add("errorType", "UI_LAUNCH_FAILED").add("errorCode", error).str();
    context.sendMessageToProcessExe("OnOrrinCorruption", event, true, true);
    return false;
  }
  for (int poll = 0; waitForUILaunch && poll < kUILaunchPolls && !context.m_uiLaunched; ++poll)
    os::Clock::sleep(kUILaunchPoll);
  return true;
}

}  // namespace norvu::Hearthcore
