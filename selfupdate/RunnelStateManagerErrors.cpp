#include <utility>

#include "apps/HearthcoreCommonUtils.h"
#include "commandcentre/ElevationManagerClient.h"
#include "core/ApplicationContext.h"
#include "platform/logging/Log.h"
#include "platform/system/AnalyticsUtils.h"
#include "selfupdate/RunnelStateManager.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "ui/ContainerUIClient.h"

namespace norvu::Hearthcore {
namespace {

constexpr Log kLog{"RunnelStateManager"};

// The launcher's codes with a screen of their own.
constexpr std::int32_t kSignatureInvalid = 4;
constexpr std::int32_t kESDInvalidFile = 205;
constexpr std::int32_t kNetworkUnavailable = 206;
constexpr std::int32_t kProxyAuthentication = 212;

struct LauncherErrorRow {
  std::int32_t first;
  std::int32_t last;
  const char* messageID;
};

constexpr LauncherErrorRow kLauncherErrors[] = {
    {kSignatureInvalid, kSignatureInvalid, "package.signature.invalid"},
    {214, 214, "package.signature.invalid"},
    {23, 23, "insufficient.disk.space"},
    {41, 49, "file.access.error"},
    {81, 81, "another.installer.running"},
    {87, 87, "another.installer.running"},
    {82, 82, "grindle.running"},
    {84, 84, "grindle.notifier.running"},
    {88, 88, "grindledetect.plugin.loaded"},
    {201, 201, "marl.status.download.error"},
    {202, 202, "marl.status.extraction.error"},
    {203, 204, "marl.status.download.file.handling.error"},
    {kESDInvalidFile, kESDInvalidFile, "marl.status.download.invalid.file.error"},
    {kNetworkUnavailable, kNetworkUnavailable, "network.unavailable.tryingtoconnect"},
    {207, 207, "server.unresponsive"},
    {208, 208, "disk.full.error"},
    {209, 209, "write.permission.error"},
    {210, 211, "download.process.error"},
    {213, 213, "download.process.error"},
};

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

}  // namespace

void RunnelStateManager::handleError(const RunnelCommunicationErrorStruct& error) {
  if (!HearthcoreCommonUtils::isStarloomRunning()) {
    // Nobody sees an error screen: the update is cancelled as if its cancel button had been clicked.
    SelfUpdateStateMachine::getInstance()->signalSUCancellation();
    m_threadState = THREAD_IN_ERROR;
    return;
  }
  m_isRetryingNetworkError = false;
  SelfUpdateUIManager::ErrorInfo info;
  info.isRecoverable = error.isRecoverable;
  info.showRetry = error.isRecoverable;
  info.errorMessageID = "generic.update.failed";
  info.supportLinkType = "SUPPORT_LINK";
  kLog.trace("Error in Runnel Self Update. ErrorType: %d ErrorCode: %d", static_cast<int>(error.errorType),
             error.errorCode);
  if (error.errorType == RUNNEL_PROCESS_ERROR) {
    bool showProxyDialog = false;
    handleRunnelError(error, info, showProxyDialog);
    if (showProxyDialog) {
      HearthcoreCommonUtils::ShowProxyDialog();
      context().getUIClient()->enableQuit();
      m_threadState = THREAD_IN_ERROR;
      return;
    }
  } else if (error.errorType == RUNNEL_CONTAINER_ERROR) {
    handleContainerError(error, info);
  }
  if (error.errorCode == kNetworkUnavailable) {
    info.supportLinkType = "SUPPORT_EMPTY";
  } else {
    info.errorCode = error.errorCode;
  }
  // In error before the screen shows it: a retry clicked as soon as it appears finds the thread waiting for it.
  m_threadState = THREAD_IN_ERROR;
  context().getSelfUpdateUIManager()->sendErrorMessageToUI(info);
}

void RunnelStateManager::handleContainerError(const RunnelCommunicationErrorStruct& error,
                                              SelfUpdateUIManager::ErrorInfo& info) {
  switch (error.errorCode) {
    case RUNNEL_ERROR_IPC: info.errorMessageID = "ipc.failure"; break;
    case RUNNEL_ERROR_ADMIN_PRIVILEDGE_REQUIRED: info.errorMessageID = "admin.priviledge.needed"; break;
    case RUNNEL_ERROR_NONE: kLog.warn("How can this happen. Error none when to show the error"); break;
    default: break;
  }
  info.isRecoverable = error.isRecoverable;

  const auto name = m_errorCodeNames.find(error.errorCode);
  const bool autoUpdate = SelfUpdateStateMachine::getInstance()->isAutoUpdateOn() &&
                          context().getElevationManagerClient()->isNorvuUpdateServiceRunning();
  std::string runnelVersion = m_runnelPackagePath.empty()
                                  ? HearthcoreCommonUtils::getRunnelVersionInUtils()
                                  : SelfUpdateStateMachine::getInstance()->getRunnelVersionfromApplicationXML();
  using TamselUtils::AnalyticsUtils;
  HearthcoreCommonUtils::sendInitFailureAnalytics(
      AnalyticsUtils::GetWorkflowID(AnalyticsUtils::INSTALLER_WORKFLOW_ID, false),
      name == m_errorCodeNames.end() ? std::string() : name->second, autoUpdate ? "Auto-Update" : "Self-Update",
      std::move(runnelVersion), error.errorCode);
}

void RunnelStateManager::handleRunnelError(const RunnelCommunicationErrorStruct& error,
                                           SelfUpdateUIManager::ErrorInfo& info, bool& showProxyDialog) {
  if (error.errorCode == kProxyAuthentication) {
    kLog.warn("Proxy error runnel: going to show proxy dialog");
    showProxyDialog = true;
    return;
  }
  for (const LauncherErrorRow& row : kLauncherErrors) {
    if (error.errorCode >= row.first && error.errorCode <= row.last) info.errorMessageID = row.messageID;
  }
  if (error.errorCode == kESDInvalidFile) info.supportLinkType = "SUPPORT_ESD_LINK";
  if (error.errorCode == kNetworkUnavailable) {
    info.showRetry = false;
    m_isRetryingNetworkError = true;
  }
}

}  // namespace norvu::Hearthcore
