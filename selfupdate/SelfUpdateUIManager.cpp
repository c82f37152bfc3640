#include "selfupdate/SelfUpdateUIManager.h"

#include "core/ApplicationContext.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "ui/ContainerUIClient.h"

namespace {

constexpr Log kLog{"SelfUpdateUIManager"};
constexpr const char* kScreenMessage = "SelfUpdateMessage";

void sendToUpdateScreen(const std::string& xml) {
  ApplicationContext::GetInstance()->sendMessageToJSContainerUI(kScreenMessage, xml, false, true);
}

XmlBuilder progressValue(std::int32_t percent) {
  return XmlBuilder("ProgressInfo").add("progressVal", percent);
}

XmlBuilder button(const char* name, bool show, const char* clickAction) {
  return XmlBuilder(name).attribute("show", show ? "true" : "false").add("clickAction", clickAction);
}

}  // namespace

bool SelfUpdateUIManager::sendProgressMessageToUI(const ProgressInfo& progress, bool resend) {
  kLog.trace("Updating progress for self update: %d", progress.percent);
  ContainerUIClient& ui = *ApplicationContext::GetInstance()->getUIClient();
  if (progress.isCancelEnabled) {
    ui.enableQuit();
  } else {
    ui.disableQuit();
  }
  if (!resend) {
    const std::lock_guard lock(m_mutex);
    m_progressInfo = progress;
  }
  sendToUpdateScreen(XmlBuilder("data")
                         .add("screenType", "PROGRESS")
                         .add("IPCPackageInstallationStart", progress.isPackageUpdateStarted ? "true" : "false")
                         .add("status", progress.isComplete ? "success" : "inProgress")
                         .add(progressValue(progress.percent))
                         .str());
  return true;
}

void SelfUpdateUIManager::sendErrorMessageToUI(const ErrorInfo& info) {
  ApplicationContext::GetInstance()->getUIClient()->enableQuit();
  XmlBuilder error("ErrorInfo");
  error.add("errorMessageID", info.errorMessageID)
      .add("errorCode", info.errorCode)
      .add("supportLinkType", info.supportLinkType);
  if (!info.errorFixes.empty()) {
    XmlBuilder fixes("errorFixes");
    for (const std::string& fix : info.errorFixes) fixes.add("errorFix", fix);
    error.add(fixes);
  }
  error.add(XmlBuilder("ActionButtons")
                .add(button("RetryButton", info.isRecoverable && info.showRetry, "onRetryClickDuringSelfUpdateError"))
                .add(button("CancelButton", true, "onCancelClickDuringSelfUpdateError")));
  sendToUpdateScreen(XmlBuilder("data")
                         .add("screenType", "PROGRESS")
                         .add("status", "error")
                         .add(progressValue(getProgressInfo().percent))
                         .add(error)
                         .str());
  updateLumoIconState(NotificationIconData::syncerror);
}

bool SelfUpdateUIManager::sendPreviousProgressMessageToUI(bool disableCancel) {
  ProgressInfo progress = getProgressInfo();
  if (disableCancel) progress.isCancelEnabled = false;
  sendProgressMessageToUI(progress, true);
  updateLumoIconState(NotificationIconData::normal);
  return true;
}

void SelfUpdateUIManager::updateLumoIconState(const NotificationIconData::NotificationIconType& type) {
  kLog.info("Inside updateLumoIconState: IconType: %d", static_cast<int>(type));
  NotificationIconData icon;
  icon.iconType = type;
  icon.showCount = false;
  ApplicationContext::GetInstance()->getUIClient()->changeNotificationIcon(icon);
}
