#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "apps/HearthcoreCommonUtils.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/PrefsManagerWrapper.h"
#include "os/ChildProcess.h"
#include "os/Stop.h"
#include "platform/crypto/CryptUtils.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/system/AnalyticsUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/PrivateAppCopy.h"
#include "selfupdate/RunnelLauncher.h"
#include "selfupdate/RunnelStateManager.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "selfupdate/ipc/RunnelIPCHelper.h"
#include "signin/UserProfileData.h"

namespace norvu::Hearthcore {
namespace {

constexpr Log kLog{"RunnelStateManager"};

using TamselUtils::FileUtils;

using RunnelLauncher::kBundleName;
using RunnelLauncher::kExecutable;
// One bridge call waits about 3 s for the launcher; 33 of them are about 99 s.
constexpr unsigned int kConnectTimeoutMs = 3000;
constexpr int kMaxConnectCalls = 33;
constexpr const char* kAutoUpdatePreference = "keepAppAlwaysUpToDate";

bool isSignedByTheMaker(const std::string& app) {
  // The code of a bundle is its executable, whose signature lies beside it.
  std::string chain;
  return !TamselUtils::CryptUtils::GetFileDSCANameChain(app + kExecutable, chain) &&
         TamselUtils::CryptUtils::VerifyNorvuChainCertificate(chain);
}

// A folder of this user's alone: made owner-only, or one already there that is a real folder of the effective user.
bool makePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         ::chmod(path.c_str(), 0700) == 0;
}

/// The launcher installed with the desktop app.
bool installedLauncher(std::string& app) {
  if (HearthcoreCommonUtils::GetAppPath(app, HearthcoreCommonUtils::kInstaller)) return true;
  kLog.error("Failed to get executable path for Orrin Runnel");
  return false;
}

std::string profileField(std::string UserProfileData::*field) {
  if (!ApplicationContext::InstanceExists()) return {};
  UserProfileData* profile = ApplicationContext::GetInstance()->getUserProfile();
  return profile ? profile->field(field) : std::string{};
}

SelfUpdateUIManager* uiManager() {
  return ApplicationContext::InstanceExists() ? ApplicationContext::GetInstance()->getSelfUpdateUIManager() : nullptr;
}

}  // namespace

std::vector<std::string> RunnelStateManager::extraLaunchOptions() {
  if (!ApplicationContext::InstanceExists()) return {};
  ApplicationContext& context = *ApplicationContext::GetInstance();
  const XmlReader commandLine(context.getCmdArgsXml());
  const std::string inputXmlPath = commandLine ? commandLine.text("//CommandLineArguments/inputXmlPath") : "";
  return context.m_selfUpdateRequestParams.with([&](std::map<std::string, std::string>& options) {
    if (!inputXmlPath.empty()) options["inputXmlPath"] = inputXmlPath;
    std::vector<std::string> arguments;
    arguments.reserve(options.size());
    for (const auto& [key, value] : options) arguments.push_back("--" + key + "=" + value);
    return arguments;
  });
}

bool RunnelStateManager::buildTempCopyArguments(const std::string& copyPath, const std::string& pipeName,
                                                std::vector<std::string>& arguments) {
  std::string versionPath;
  if (!FileUtils::GetDirectoryPath(FileUtils::kTemporary, versionPath) ||
      !FileUtils::AppendPath(versionPath, StringUtils::GUIDString()) ||
      !FileUtils::CreateFileWithContentAtPath(versionPath, SelfUpdateStateMachine::getInstance()->getVersionXML())) {
    kLog.error("Could not write the version document for the launcher");
    return false;
  }
  SelfUpdateStateMachine& machine = *SelfUpdateStateMachine::getInstance();
  const std::string environment =
      ApplicationContext::InstanceExists() ? ApplicationContext::GetInstance()->m_identityEnvironment.get() : "";
  arguments = {
      copyPath,
      "--tesselUpdated=true",
      "--mode=update",
      "--countryCode=" + profileField(&UserProfileData::m_countryCode),
      "--skipBless=true",
      "--fallbackUpdate=true",
      std::string("--closeWindow=") + (machine.m_isUIFlow ? "false" : "true"),
      std::string("--registerService=") + (machine.isAutoUpdateOn() ? "true" : "false"),
      "--orrinPipeName=" + pipeName,
      "--selfDelete=" + copyPath,
      "--userGuid=" + profileField(&UserProfileData::m_userID),
      "--tollanEnvironment=" + environment,
      "--applicationXmlPath=" + versionPath,
  };
  for (std::string& option : extraLaunchOptions()) arguments.push_back(std::move(option));
  return true;
}

std::vector<std::string> RunnelStateManager::buildServiceArguments() {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  std::string preference;
  context.getPrefsManagerNonEncrypted()->getValue(kAutoUpdatePreference, "", preference, true);
  m_pipeName = StringUtils::GUIDString();
  using TamselUtils::AnalyticsUtils;
  std::vector<std::string> arguments{
      "--tesselUpdated=true",   "--mode=update",
      "--registerService=true", "--countryCode=" + profileField(&UserProfileData::m_countryCode),
      "--skipBless=true",
  };
  if (preference == "ON") arguments.emplace_back("--autoUpdate=true");
  for (std::string argument : {
           std::string("--shouldLaunchOrrin=false"),
           "--orrinPipeName=" + m_pipeName,
           // Whoever is handed the package runs what is inside: only one that the maker signed is passed on.
           "--outGuidPath=" + signedPackagePath(m_runnelPackagePath),
           "--workflowId=" + AnalyticsUtils::GetWorkflowID(AnalyticsUtils::LAUNCHER_WORKFLOW_ID, true),
           "--userGuid=" + profileField(&UserProfileData::m_userID),
           std::string("--closeWindow=") + (SelfUpdateStateMachine::getInstance()->m_isUIFlow ? "false" : "true"),
           "--runnelInstallerWorkflowID=" + AnalyticsUtils::GetWorkflowID(AnalyticsUtils::INSTALLER_WORKFLOW_ID, false),
           "--tollanEnvironment=" + context.m_identityEnvironment.get(),
       }) {
    arguments.push_back(std::move(argument));
  }
  for (std::string& option : extraLaunchOptions()) arguments.push_back(std::move(option));
  return arguments;
}

std::vector<std::string> RunnelStateManager::buildRelaunchArguments(const std::string& bundlePath) {
  std::vector<std::string> arguments{
      "--mode=orrinLauncher",
      bundlePath,
      "--tesselUpdated=true",
      std::string("--closeWindow=") + (SelfUpdateStateMachine::getInstance()->m_isUIFlow ? "false" : "true"),
      "--outGuidPath=" + signedPackagePath(m_runnelPackagePath),
  };
  const bool visible =
      ApplicationContext::GetInstance()->sendSyncMessageToContainerUI("IsYarrowVisible", "", false) == "true";
  kLog.info("Inside  handlequitstate | Setting windowState as %d", static_cast<int>(visible));
  if (!visible) arguments.emplace_back("--showwindow=false");
  for (std::string& option : extraLaunchOptions()) arguments.push_back(std::move(option));
  arguments.push_back("--selfDelete=" + bundlePath);
  arguments.push_back("--userGuid=" + profileField(&UserProfileData::m_userID));
  return arguments;
}

bool RunnelStateManager::launchRunnelfromTemp(std::string& pipeName, RunnelCommunicationErrorStruct& error) {
  m_launchedThroughService = false;
  error.errorCode = RUNNEL_ERROR_LAUNCH_FAILED;
  std::string subFolder = StringUtils::GUIDString();
  std::string copyPath;
  if (!preRunnelLaunchingWork(copyPath, subFolder)) return false;

  pipeName = StringUtils::GUIDString();
  m_pipeName = pipeName;
  std::vector<std::string> arguments;
  if (!buildTempCopyArguments(copyPath, pipeName, arguments)) return false;
  {
    const std::lock_guard lock(m_launchLock);
    m_runnelLaunchPath = copyPath + kExecutable;
    m_runnelLaunchArguments = arguments;
  }
  m_launcherThread.stopAndJoin();  // a launcher of an earlier attempt has ended, or is let go of
  if (stopping()) {
    kLog.warn("The update is stopping; Runnel is not started");
    return false;
  }
  if (!m_launcherThread.createNativeThread(&RunnelStateManager::RunnelLauncherThreadProc, this)) {
    kLog.error("Failed to create Runnel Launch Thread");
    return false;
  }
  return true;
}

std::string RunnelStateManager::signedPackagePath(const std::string& packagePath) {
  const std::string app = packagePath + "/" + kBundleName;
  if (packagePath.empty() || !FileUtils::PathExists(app) || !isSignedByTheMaker(app)) return {};
  return packagePath;
}

bool RunnelStateManager::preRunnelLaunchingWork(std::string& copyPath, std::string& subFolder) {
  std::string source = m_runnelPackagePath + "/" + kBundleName;
  const bool fromPackage = !signedPackagePath(m_runnelPackagePath).empty();
  if (!fromPackage) {
    if (!m_runnelPackagePath.empty()) kLog.error("The launcher in the package is missing or not signed by the maker");
    if (!installedLauncher(source)) return false;
  }
  if (!FileUtils::GetDirectoryPath(FileUtils::kTemporary, copyPath)) {
    kLog.error("could not get Temp Folder path");
    return false;
  }
  // Other users may write to the temporary folder: the copy goes into folders made afresh and kept to this user,
  // so that nobody can plant or swap what is run from there.
  if (!subFolder.empty()) {
    FileUtils::AppendPath(copyPath, subFolder);
    if (!makePrivateFolder(copyPath)) {
      kLog.error("could not make the folder %s for the Runnel copy", copyPath.c_str());
      return false;
    }
  }
  FileUtils::AppendPath(copyPath, kBundleName);
  const auto copy = [&] {
    if (copyAppToPrivateFolder(source, copyPath)) return true;
    kLog.error("could not copy Runnel from %s to %s", source.c_str(), copyPath.c_str());
    return false;
  };
  if (!copy()) return false;
  // The package's folder stays writable after its check: what runs is the copy, so the copy is what must be signed.
  if (fromPackage && !isSignedByTheMaker(copyPath)) {
    kLog.error("The launcher copied from the package is not signed by the maker; the installed one is used");
    return installedLauncher(source) && copy();
  }
  return true;
}

void RunnelStateManager::RunnelLauncherThreadProc(void* manager) {
  auto& self = *static_cast<RunnelStateManager*>(manager);
  if (self.stopping()) return;  // stopped before it began: nothing is started
  const std::string path = self.getRunnelLaunchPath();
  const std::vector<std::string> arguments = self.getRunnelLaunchArguments();
  kLog.info("Creating the Runnel process %s", path.c_str());
  // Started and awaited here, not through the process utilities' blocking launch, so that a reset can end the wait.
  std::optional<os::ChildProcess> launcher = os::ChildProcess::start({path, arguments});
  if (!launcher) {
    const int error = errno;
    kLog.error("Could not launch Runnel, error %d, return code %d", error, -1);
    self.m_isErrorWhileLaunchingRunnel = true;
    return;
  }
  const std::optional<int> exitCode = launcher->wait();
  if (!exitCode) return;  // the owner stopped the wait; the launcher goes on by itself
  kLog.info("Runnel Finished Running with return code: %d", *exitCode);
  if (*exitCode != 0) self.m_isErrorFromRunnel = true;
}

bool RunnelStateManager::establishIPCWithRunnel(RunnelCommunicationErrorStruct& error) {
  closeIPCConnection();
  m_commBridge = std::make_unique<CommBridgeImpl>(m_stopping.get_token());
  for (int call = 1;; ++call) {
    const int status =
        m_commBridge->initCommBridge(CommunicationBridge::PIPE_CONTEXT_CLIENT, m_pipeName, true, kConnectTimeoutMs);
    if (status == 0) {
      kLog.info("establishIPCWithRunnel succeeded");
      return true;
    }
    if (status < 0) {
      kLog.error("Error while intializing CommunicationBridge. Status: %d", status);
      error = {RUNNEL_CONTAINER_ERROR, RUNNEL_ERROR_IPC, true};
      return false;
    }
    if (m_isErrorFromRunnel || m_isErrorWhileLaunchingRunnel || call >= kMaxConnectCalls || stopping()) break;
  }
  kLog.error("establishIPCWithRunnel timed out. m_isErrorWhileLaunchingRunnel = %d ",
             static_cast<int>(m_isErrorWhileLaunchingRunnel.load()));
  error.errorType = RUNNEL_CONTAINER_ERROR;
  if (m_isErrorWhileLaunchingRunnel.exchange(false)) {
    error.errorCode = RUNNEL_ERROR_LAUNCH_FAILED;
  } else if (m_isErrorFromRunnel.exchange(false)) {
    error.errorCode = RUNNEL_ERROR_ADMIN_PRIVILEDGE_REQUIRED;
  } else {
    error.errorCode = RUNNEL_ERROR_IPC;
  }
  return false;
}

void RunnelStateManager::handleServiceResponse(std::string& responseXml) {
  const std::lock_guard lock(m_criticalSection);
  if (m_threadState != THREAD_WAITING_FOR_SERVICE) {
    kLog.warn("Update service answered while no launch waits for it; ignored");
    return;
  }
  const XmlReader answer(responseXml);
  const std::string retCode = answer ? answer.text("/output/retCode") : "";
  const std::string errCode = answer ? answer.text("/output/errCode") : "";
  kLog.info("Update service answered: %s", responseXml.c_str());

  RunnelCommunicationState next = FALLBACK_RUNNEL_LAUNCH_STATE;
  if (retCode == "Success") {
    if (errCode != "0") {
      kLog.info("Update service reported error %s; one connection attempt follows", errCode.c_str());
      m_isErrorWhileLaunchingRunnel = true;
    }
    if (establishIPCWithRunnel(m_lastError)) {
      next = SERVICE_LAUNCHED_STATE;
    } else {
      kLog.info("The launcher started by the update service did not connect");
      next = RUNNEL_ERROR_STATE;
    }
  } else {
    kLog.warn("Update service failed to start the launcher; the fallback launch follows");
  }
  m_currentState = next;
  m_threadState = THREAD_RUNNING;
}

bool RunnelStateManager::handleProgressPacket(const std::string& text, RunnelCommunicationErrorStruct& error) {
  const std::string name = RunnelIPCHelper::getMessageNameFromReceivedData(text);
  if (name == "PROGRESS") {
    SelfUpdateUIManager::ProgressInfo progress;
    RunnelIPCHelper::getProgressStructFromProgressMessage(text, progress);
    progress.percent = std::max(progress.percent, 2);
    if (SelfUpdateUIManager* ui = uiManager()) ui->sendProgressMessageToUI(progress, false);
    if (progress.isComplete) m_currentState = WAIT_FOR_QUIT_STATE;
    return true;
  }
  if (name == "ERROR") {
    kLog.trace("Error Message Received from Runnel. XML: %s", text.c_str());
    RunnelIPCHelper::getErrorStructFromReceivedData(text, error);
    return false;
  }
  kLog.error("protocol discrepency with Runnel. Message: %s received instead of progress or error. xml received is: %s",
             name.c_str(), text.c_str());
  return false;
}

void RunnelStateManager::retryClickedOnError() {
  m_serviceResponseTimedOut = false;
  const std::lock_guard lock(m_criticalSection);
  if (m_threadState != THREAD_IN_ERROR) {
    kLog.warn("Thread is not in error so how can it resume");
    return;
  }
  if (m_currentState >= PROGRESS_FETCHING_STATE && !RunnelIPCHelper::sendRetryPacketToRunnel(m_commBridge.get())) {
    handleError({RUNNEL_CONTAINER_ERROR, RUNNEL_ERROR_IPC, true});
    return;
  }
  if (SelfUpdateUIManager* ui = uiManager()) ui->sendPreviousProgressMessageToUI(true);
  m_threadState = THREAD_RUNNING;
}

void RunnelStateManager::resetRunnelStateManager() {
  m_isErrorWhileLaunchingRunnel = false;
  m_isErrorFromRunnel = false;
  m_isDestructing = false;
  m_launchedThroughService = false;
  m_currentState = RUNNEL_LAUNCH_STATE;
  m_threadState = THREAD_STOPPED;
  m_lastError = {RUNNEL_CONTAINER_ERROR, RUNNEL_ERROR_NONE, true};
  m_serviceResponseTimedOut = false;
  // Ends the launcher thread's wait for its process, and joins it: it writes to this object.
  m_launcherThread.stopAndJoin();
  closeIPCConnection();
}

std::string RunnelStateManager::launchElevatedProcess(const std::string& execPath, const std::vector<std::string>& args,
                                                      bool waitForFinish) {
  XmlBuilder commandArguments("cmdArgs");
  for (const std::string& argument : args) commandArguments.add("cmdArg", argument);
  const std::string request = XmlBuilder("message")
                                  .add(XmlBuilder("action")
                                           .add("actionType", "createProcess")
                                           .add(XmlBuilder("actionArgs")
                                                    .add("execPath", execPath)
                                                    .add(commandArguments)
                                                    .add("waitForFinish", waitForFinish ? "True" : "False")))
                                  .str();
  if (!ApplicationContext::InstanceExists()) return {};
  return ApplicationContext::GetInstance()->getExternalGateway()->sendSyncMessageToApplet(
      "ElevationManager_CoreExt", "1.0", "ElevatedTaskRequest", request, "CoreInstance");
}

void RunnelStateManager::closeIPCConnection() {
  if (!m_commBridge) return;
  m_commBridge->closeBridge();
  m_commBridge.reset();
}

std::string RunnelStateManager::getRunnelLaunchPath() {
  const std::lock_guard lock(m_launchLock);
  return m_runnelLaunchPath;
}

std::vector<std::string> RunnelStateManager::getRunnelLaunchArguments() {
  const std::lock_guard lock(m_launchLock);
  return m_runnelLaunchArguments;
}

}  // namespace norvu::Hearthcore
