#include "apps/HearthcoreCommonUtils.h"

#include <chrono>

#include "apps/CrailInterfaceHelper.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/ZetContainerCommonUtils.h"
#include "os/Clock.h"
#include "platform/files/FileUtils.h"
#include "platform/files/OSUtils.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "ui/ContainerClient.h"
#include "ui/LocManager.h"

namespace norvu::Hearthcore {

namespace {

constexpr Log kLog{"HearthcoreCommonUtils"};
constexpr const char* kProcessName = "Starloom";
constexpr const char* kExecutable = "/Contents/MacOS/Starloom";
constexpr const char* kLauncherPackage = "Utils";
constexpr const char* kInstalledPlatforms[] = {"osx10-64", "osx10"};
constexpr int kUILaunchPolls = 499;
constexpr std::chrono::milliseconds kUILaunchPoll{10};

using TamselUtils::FileUtils;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// A synchronous question to the host's core.
std::string askCore(const std::string& name) {
  MessageObject message;
  message.targetType = "Core";
  message.targetID = "Core";
  message.targetVersion = "1.0";
  message.message = name;
  return context().getExternalGateway()->sendSyncMessage(message);
}

}  // namespace

std::string HearthcoreCommonUtils::getPlatformForServiceCalls() {
  TamselUtils::OSUtils::OSArchitecture architecture = TamselUtils::OSUtils::kOSArchitectureNative;
  TamselUtils::OSUtils::GetCurrentOSArchitecture(architecture);
  return architecture == TamselUtils::OSUtils::kOSArchitectureTranslated ? "macarm64" : "osx10";
}

bool HearthcoreCommonUtils::GetAppPath(std::string& path, AppToBeLaunched app) {
  std::string bundle;
  if (app == kDesktopApp && FileUtils::GetDirectoryPath(FileUtils::kStarloomUtilitiesAlt, bundle)) {
    FileUtils::AppendPath(bundle, "Orrin");
    FileUtils::AppendPath(bundle, "Starloom.app");
  } else if (app == kInstaller && FileUtils::GetDirectoryPath(FileUtils::kStarloomUtilities, bundle)) {
    FileUtils::AppendPath(bundle, "Utils");
    FileUtils::AppendPath(bundle, "Starloom Installer.app");
  }
  if (bundle.empty() || !FileUtils::PathExists(bundle)) {
    kLog.error("App does not exits at path: %s", bundle.c_str());
    return false;
  }
  path = bundle;
  return true;
}

std::string HearthcoreCommonUtils::GetLocalizedStringForID(const std::string& id) {
  return context().getLocManager()->getLocalizedData(id);
}

std::string HearthcoreCommonUtils::getOrrinVersionInstalledOnMachine() {
  return askCore("GetCurrentApplicationVersion");
}

std::string HearthcoreCommonUtils::getRunnelVersionInUtils() {
  const std::string reply = askCore("GetAllInstalledPackagesVersion");
  std::vector<std::string> packages;
  StringUtils::SplitStrings(packages, reply, "|");
  for (const std::string& package : packages) {
    if (!package.starts_with(kLauncherPackage)) continue;
    std::vector<std::string> fields;
    StringUtils::SplitStrings(fields, package, ":");
    return fields.size() > 1 ? fields[1] : "";
  }
  return "";
}

bool HearthcoreCommonUtils::getHighestInstalledVersionOfProduct(const std::string& sapCode, std::string& version,
                                                                std::string& platform) {
  kLog.info("Inside getHighestInstalledVersionOfProduct | SapCode: %s", sapCode.c_str());
  std::vector<std::string> versions;
  const char* found = nullptr;
  for (const char* each : kInstalledPlatforms) {
    versions = CrailInterfaceHelper::getInstance("")->versionsInstalledInLanguage(sapCode, each, "");
    if (!versions.empty()) {
      found = each;
      break;
    }
  }
  if (!found) {
    kLog.info("Inside getHighestInstalledVersionOfProduct | No installed products found for SapCode: %s",
              sapCode.c_str());
    return false;
  }
  std::string highest = versions.front();
  for (const std::string& candidate : versions) {
    if (StringUtils::CompareNumericalVersionStrings(highest, candidate) == -1) highest = candidate;
  }
  platform = found;
  version = highest;
  kLog.info("Inside getHighestInstalledVersionOfProduct | Highest version found for SapCode: %s is %s", sapCode.c_str(),
            highest.c_str());
  return true;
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
  ApplicationContext& self = context();
  if (waitForUILaunch) self.m_uiLaunched = false;

  std::vector<std::string> exclusions = excludedArguments;
  exclusions.emplace_back("--showwindow=false");
  exclusions.emplace_back("--onOSstartup=true");
  ZetContainerCommonUtils::getArgumentVectorFromCommandLineXml(arguments, exclusions);

  unsigned long error = 0;
  unsigned long exitCode = 0;
  if (!TamselUtils::ProcessUtils::LaunchProcess(path, arguments, error, false, exitCode, false)) {
    kLog.error("Failed to launch Starloom showing corruption dialog...");
    const std::string event = XmlBuilder("event").add("errorType", "UI_LAUNCH_FAILED").add("errorCode", error).str();
    self.sendMessageToProcessExe("OnOrrinCorruption", event, true, true);
    return false;
  }
  for (int poll = 0; waitForUILaunch && poll < kUILaunchPolls && !self.m_uiLaunched; ++poll) {
    if (!os::Clock::sleep(kUILaunchPoll)) break;  // our owner stops us
  }
  return true;
}

void HearthcoreCommonUtils::ShowProxyDialog() {
  ExternalGateway* gateway = context().getExternalGateway();
  // Addressed to this library itself: the host hands it back to our own handler.
  const ContainerClientInfo self{.sourceID = "ZetHearth_core",
                                 .sourceVersion = "1.0",
                                 .sourceInstanceID = gateway->getAppletInstanceID(),
                                 .targetID = "ZetHearth_core",
                                 .alternateTargetID = "",
                                 .targetVersion = "1.0",
                                 .targetType = ""};
  ContainerClient(self, gateway).ShowProxyDialog();
}

}  // namespace norvu::Hearthcore
