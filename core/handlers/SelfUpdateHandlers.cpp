#include "core/handlers/SelfUpdateHandlers.h"

#include <atomic>
#include <vector>

#include "apps/HearthcoreCommonUtils.h"
#include "commandcentre/CorvaneClient.h"
#include "core/ApplicationContext.h"
#include "core/CounterUtil.h"
#include "core/ExternalGateway.h"
#include "core/HostBridgeFunctions.h"
#include "core/MessageObject.h"
#include "core/handlers/QuitHandlers.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/PrivateAppCopy.h"
#include "selfupdate/RunnelLauncher.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "signin/SignInStateMachine.h"
#include "ui/ContainerUIClient.h"
#include "ui/SelfUpdateData.h"
#include "ui/panels/PanelsBLManager.h"

using norvu::Hearthcore::HearthcoreCommonUtils;

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

SelfUpdateStateMachine& machine() {
  return *SelfUpdateStateMachine::getInstance();
}

std::string resume(SelfUpdateUIEvent event, const std::string& data = "") {
  machine().resumeSelfUpdateWorkFlow(event, data);
  return "true";
}

std::string answer(bool value) {
  return value ? "true" : "false";
}

bool runningAfterUpdate() {
  return XmlReader(context().getCmdArgsXml()).text("//CommandLineArguments/tesselUpdated") == "true";
}

/// The installer bundle and the names its copy takes; nothing when neither spelling is installed.
struct Installer {
  std::string bundle;
  std::string copyName;
  std::string executable;
};

std::optional<Installer> findInstaller(const std::string& hostFolder) {
  Installer installer{hostFolder + "/../utils/StarloomInstaller.app", "/StarloomInstaller.app",
                      "/Contents/MacOS/StarloomInstaller"};
  if (TamselUtils::FileUtils::PathExists(installer.bundle)) return installer;
  kLog.warn("Seems like Runnel at path %s doesn't exist, using fallback", installer.bundle.c_str());
  installer = {hostFolder + "/../utils/Starloom Installer.app", "/Starloom Installer.app",
               "/Contents/MacOS/Starloom Installer"};
  if (TamselUtils::FileUtils::PathExists(installer.bundle)) return installer;
  kLog.error("Seems like even fallback Runnel at path %s doesn't exist, can't do self-update!",
             installer.bundle.c_str());
  return std::nullopt;
}

}  // namespace

bool launchInstallerCopy(const std::string& hostFolder) {
  const std::optional<Installer> installer = findInstaller(hostFolder);
  if (!installer) return false;
  std::string temporary;
  if (!TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kTemporary, temporary)) {
    kLog.error("could not get Temp Folder path");
    return false;
  }
  const std::string copy = temporary + installer->copyName;
  if (!norvu::Hearthcore::copyAppToPrivateFolder(installer->bundle, copy)) {
    kLog.error("could not copy Runnel from %s to %s", installer->bundle.c_str(), copy.c_str());
    return false;
  }
  std::vector<std::string> arguments{"--tesselUpdated=true", "--selfDelete=" + copy};
  for (const auto& [key, value] : context().m_selfUpdateRequestParams.get()) {
    arguments.push_back("--" + key + "=" + value);
  }
  std::string executable = copy + installer->executable;
  // A bundle that carries only the launcher's own executable name is still started.
  if (!TamselUtils::FileUtils::PathExists(executable))
    executable = copy + norvu::Hearthcore::RunnelLauncher::kExecutable;
  unsigned long error = 0;
  unsigned long exitCode = 0;
  if (!TamselUtils::ProcessUtils::LaunchProcess(executable, arguments, error, false, exitCode, false)) {
    kLog.error("Failed to launch Runnel at %s, error code %lu", executable.c_str(), error);
    return false;
  }
  return true;
}

SelfUpdateData parseSelfUpdateData(const std::string& xml) {
  SelfUpdateData data;
  const XmlReader payload(xml);
  for (const XmlNode& argument : payload.nodes("/SelfUpdateData/arguments/argument")) {
    const std::map<std::string, std::string> fields = argument.childTexts();
    const auto field = [&fields](const char* name) {
      const auto found = fields.find(name);
      return found == fields.end() ? std::string() : found->second;
    };
    data.arguments[field("key")] = field("value");
  }
  return data;
}

std::string getInstallerManagerPath() {
  std::string beside = context().getExternalGateway()->getAppletDIR() + "/../Core/NorvuMarl.dylib";
  if (TamselUtils::FileUtils::PathExists(beside)) return beside;
  std::string folder;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kDesktopCommon, folder);
  return folder + "/Core/NorvuMarl.dylib";
}

std::string onInstallSelfUpdateClick(const MessageObject&) {
  kLog.info("Inside: onInstallSelfUpdateClick");
  HearthcoreCommonUtils::sendSelfUpdateActionAnalytics(HearthcoreCommonUtils::kUpdateNow);
  return resume(SU_EVENT_UPDATE_CLICKED);
}

std::string onCancelClickDuringSelfUpdate(const MessageObject&) {
  kLog.info("Inside: onCancelClickDuringSelfUpdate");
  return resume(SU_EVENT_CANCEL_CLICKED);
}

std::string onRetryClickDuringSelfUpdateError(const MessageObject&) {
  kLog.info("Inside: onRetryClickDuringSelfUpdateError");
  return resume(SU_EVENT_RETRY_CLICKED);
}

std::string onCancelClickDuringSelfUpdateError(const MessageObject&) {
  kLog.info("Inside: onCancelClickDuringSelfUpdateError");
  return resume(SU_EVENT_CANCEL_ON_ERROR);
}

std::string onSelfUpdateServiceResponse(const MessageObject& message) {
  kLog.info("Inside: onSelfUpdateServiceResponse");
  return resume(SU_EVENT_SERVICE_RESPONSE, message.xmlData);
}

std::string onSelfUpdateReleaseNotesClicked(const MessageObject&) {
  kLog.info("Inside: onSelfUpdateReleaseNotesClicked");
  context().getPanelsBLManager()->showWindow();
  return "true";
}

std::string ShowUpdateDialog(const MessageObject&) {
  kLog.info("Inside: ShowUpdateDialog");
  context().getUIClient()->showUpdateDialog();
  return "true";
}

std::string SUNoNetworkErrorRetry(const MessageObject&) {
  kLog.info("Inside: SUNoNetworkErrorRetry");
  context().getUIClient()->ShowWaitingSpinner(true);
  SelfUpdateStateMachine& selfUpdate = *context().getSelfUpdateStateMachineObj();
  selfUpdate.launchSelfUpdateWorkflow(getInstallerManagerPath(), selfUpdate.getOnLoadSelfUpdateCheck());
  return "true";
}

std::string SUNoNetworkErrorRetryCancel(const MessageObject&) {
  kLog.info("Inside: SUNoNetworkErrorRetryCancel");
  context().getPanelsBLManager()->unFreezePanels();
  return "true";
}

std::string onSelfUpdatePreferenceCheckBoxClick(const MessageObject& message) {
  kLog.info("Inside: onSelfUpdatePreferenceCheckBoxClick");
  machine().m_isAutoUpdatePrefOn = XmlReader(message.xmlData).text("//xmldata/state") == "ON";
  return "true";
}

std::string updateSelfUpdateCheckBoxEnum(const MessageObject& message) {
  kLog.info("Inside: updateSelfUpdateCheckBoxEnum");
  const bool on = XmlReader(message.xmlData).text("/message/state") == "ON";
  SelfUpdateStateMachine& selfUpdate = machine();
  selfUpdate.m_autoUpdateMode = on ? 1 : 2;
  selfUpdate.m_isAutoUpdatePrefOn = on;
  std::string state = on ? "ON" : "OFF";
  std::string resolved = state;
  sendAnalyticsForChangeInUpToDateCheckState(state, resolved);
  return "true";
}

std::string isSelfUpdateAvailable(const MessageObject&) {
  return answer(machine().m_isUpdateAvailableReached);
}

std::string isAutoUpdatePrefOn(const MessageObject&) {
  return answer(machine().isAutoUpdateOn());
}

std::string isSelfUpdateDisabled(const MessageObject&) {
  return answer(!isSelfUpdateEnabled(false));
}

std::string isRunningAfterUpdate(const MessageObject&) {
  const bool after = runningAfterUpdate();
  kLog.info(after ? "isRunningAfterUpdate returning true" : "isRunningAfterUpdate returning false");
  return answer(after);
}

std::string selfUpdatedNotificationRequestToContainer(const MessageObject&) {
  static std::atomic<bool> notified = false;
  if (!notified) {
    if (runningAfterUpdate()) {
      kLog.info("sendSelfUpdatedNotificationToZolm required");
      if (!notified.exchange(true))
        context().getCorvaneClient()->sendSelfUpdatedNotificationToZolm(machine().isAutoUpdateOn());
    } else {
      kLog.info("sendSelfUpdatedNotificationToZolm not required");
    }
  }
  kLog.info("selfUpdatedNotificationRequestToContainer Complete");
  return "";
}

std::string ForceCFU(const MessageObject&) {
  kLog.info("Inside ForceCFU");
  ApplicationContext& app = context();
  app.m_forceCfuInProgress = true;
  app.m_cfuCompletionPending = true;
  app.getSignInStateMachineObj()->handleClientRequests(SignInStateMachine::AUTHORISE_USER_WORKFLOW);
  app.getCounterUtil()->forceTriggerAndResetTimer(USER_CONTEXT_FETCH);
  return "true";
}

std::string DoSelfUpdate(const MessageObject& message) {
  kLog.info("Inside: DoSelfUpdate");
  ApplicationContext& app = context();
  SelfUpdateData data = parseSelfUpdateData(message.xmlData);
  app.m_selfUpdateRequestParams.set(data.arguments);  // before the flag, so a confirmation never reads older ones
  app.m_selfUpdateRequested = true;
  app.getUIClient()->doSelfUpdate(data);
  return "true";
}

std::string OnUpdateConfirmation(const MessageObject& message) {
  kLog.info("Inside: OnUpdateConfirmation");
  if (!context().m_selfUpdateRequested) return "true";
  std::string hostFolder;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kHostApplicationFolder, hostFolder);
  launchInstallerCopy(hostFolder);
  ForceQuit(message);
  return "true";
}

std::string OnUpdateConfirmationCancel(const MessageObject& message) {
  kLog.info("Inside: OnUpdateConfirmationCancel");
  if (context().m_selfUpdateRequested) ForceQuit(message);
  return "true";
}
