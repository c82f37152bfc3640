// What the component manager shows the user about helper-component installs and updates, and the user's clicks on
// it. The web layer's set is the one the state refresh drives; the native container's set shares its click handlers.

#include <map>
#include <vector>

#include "apps/HearthcoreCommonUtils.h"
#include "commandcentre/LumoComponentManager.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/HostBridgeFunctions.h"
#include "core/PrefsManagerWrapper.h"
#include "core/workflows/LoadWorkflow.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "services/AnalyicsClient.h"
#include "ui/ContainerUIClient.h"
#include "ui/NotificationManagerClient.h"
#include "ui/TrayNotificationData.h"

namespace {

constexpr Log kLog{"LumoComponentManager"};

constexpr const char* kInstallClick = "OnTopStatusBarInstallClicked";
constexpr const char* kInstallErrorsLink = "qv.install.errors";

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

std::string localized(const std::string& key) {
  return norvu::Hearthcore::HearthcoreCommonUtils::GetLocalizedStringForID(key);
}

/// The localised text with its first "{0}" replaced by `value`.
std::string localized(const std::string& key, const std::string& value) {
  std::string text = localized(key);
  if (const auto at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, value);
  return text;
}

/// To the web layer of the main web view.
void toWebLayer(const std::string& name, const std::string& payload = "") {
  context().sendMessageToJSContainerUI(name, payload, false, true);
}

/// To the native container UI.
void toContainer(const std::string& name, const std::string& payload = "") {
  context().sendAsyncMessageToContainerUI(name, payload, false);
}

XmlBuilder button(const char* name, const std::string& text, const char* action) {
  return XmlBuilder(name).add("text", text).add("action", action);
}

void analytics(const char* event) {
  context().sendAnalytics(event, {}, AnalyicsClient::NULL_SUB_CODE);
}

}  // namespace

// The web layer's elementary operations.

void LumoComponentManager::showUpdateAvailableDialog() {
  const Entry entry(*this);
  const XmlBuilder checkBox = XmlBuilder("PrimaryCheckBox")
                                  .add("state", context().isAutoUpdateOn() ? "ON" : "OFF")
                                  .add("clickAction", "updateSelfUpdateCheckBoxEnum");
  const XmlBuilder buttons =
      XmlBuilder("ActionButtons").add(checkBox).add(XmlBuilder("PrimaryButton").add("clickAction", kInstallClick));
  const XmlBuilder notes =
      XmlBuilder("releaseNotesInfo").add(XmlBuilder("notesLink").add("clickActionURLID", "releasenotes.link"));
  toWebLayer("ShowAsyncUpdateConfirmation", XmlBuilder("data").add(buttons).add(notes).str());
}

void LumoComponentManager::hideUpdateAvailableDialog() {
  toWebLayer("HideAsyncUpdateConfirmation");
}

void LumoComponentManager::showFooterAlert(const std::string& alertType) {
  kLog.info("Inside showFooterAlert| Alert Type: %s", alertType.c_str());
  const Entry entry(*this);
  const bool error = alertType == "error";
  XmlBuilder alert("data");
  alert.add("alertType", alertType);
  if (error || alertType == "updateAvailable") alert.add("onActionMessage", kInstallClick);
  if (error) {
    bool isPri1InstallError = false;
    std::string errorCode;
    getErrorDetails(isPri1InstallError, errorCode);
    std::vector<std::string> inError;
    for (const auto& operation : m_operations) {
      if (operation->m_state == COMPONENT_ERROR) inError.push_back(operation->m_sapCode);
    }
    const std::string components = StringUtils::CombineStrings(inError, ",");
    alert.add("ErrorCode", errorCode).add("ErrorCodeURLKey", kInstallErrorsLink).add("ComponentList", components);
    kLog.info("Inside showFooterAlert| Alert Type: %s Components in Error: %s", alertType.c_str(), components.c_str());
  }
  toWebLayer("ShowFooterAlert", alert.str());
}

void LumoComponentManager::hideFooterAlert() {
  toWebLayer("HideFooterAlert");
}

void LumoComponentManager::showFullScreenProgress(int completed) {
  const int percent = getNormalizedProgress(completed);
  if (percent >= 0) toWebLayer("ShowAsyncProgressBar", XmlBuilder("data").add("percentage", percent).str());
}

void LumoComponentManager::hideFullScreenProgress() {
  toWebLayer("HideAsyncProgressBar");
}

void LumoComponentManager::showProgressInCloudActivity(int completed) {
  const int percent = getNormalizedProgress(completed);
  if (percent >= 0) toWebLayer("ShowAsyncCloudProgress", XmlBuilder("data").add("percentage", percent).str());
}

void LumoComponentManager::hideProgressInCloudActivity() {
  toWebLayer("HideAsyncCloudProgress");
}

void LumoComponentManager::showErrorDialog() {
  bool isPri1InstallError = false;
  std::string errorCode;
  getErrorDetails(isPri1InstallError, errorCode);
  // A retryable error offers retry and cancel; a priority-1 install error only an acknowledgement.
  const XmlBuilder primary =
      isPri1InstallError
          ? XmlBuilder("PrimaryButton").attribute("show", "false").add("clickAction", "").add("nameID", "")
          : XmlBuilder("PrimaryButton")
                .attribute("show", "true")
                .add("clickAction", kInstallClick)
                .add("nameID", "retry");
  const XmlBuilder secondary =
      XmlBuilder("SecondaryButton")
          .attribute("show", "true")
          .add("clickAction", isPri1InstallError ? "OnPri1InstallErrorCancel" : "OnPri1RetryableErrorCancel")
          .add("nameID", isPri1InstallError ? "ok" : "cancel");
  const XmlBuilder dialog =
      XmlBuilder("data")
          .add(XmlBuilder("ActionButtons").add(primary).add(secondary))
          .add(XmlBuilder("supportLink").add("linkTextID", "get.help").add("linkURLID", kInstallErrorsLink))
          .add("errorCode", errorCode)
          .add("errorMessageID", "async.update.failed");
  toWebLayer("ShowAsyncErrorAlert", dialog.str());
}

void LumoComponentManager::hideErrorDialog() {
  toWebLayer("HideAsyncErrorAlert");
}

void LumoComponentManager::showUpdateAvailableOSToast() {
  showOSToast("showUpdateAvailableOSToast", "$$$/Dunmore/AsyncAvailableMessage");
}

void LumoComponentManager::showUpdateCompleteOSToast() {
  showOSToast("showUpdateCompleteOSToast", "$$$/Dunmore/AsyncUpdateCompleteMessage");
}

void LumoComponentManager::showOSToast(const char* caller, const char* messageKey) {
  ApplicationContext& self = context();
  std::string enabled;
  self.getNotificationPrefsManager()->getValue("apps.general.showTrayNotifications", "1", enabled, false);
  if (enabled != "1") {
    kLog.info("Inside %s OSTray preference is disabled returning", caller);
    return;
  }
  TrayNotificationData toast;
  toast.iconType = TrayNotificationData::app;
  toast.title = localized("$$$/Dunmore/LumoTitle");
  toast.message = localized(messageKey);
  toast.activityRequired = true;
  toast.onActionMessage = "LaunchUIIfNotRunning";  // a click brings the UI up
  self.getUIClient()->fillClientInfo(toast.receiver);
  self.getNotificationManagerClient()->showTrayNotification(toast, true, false);
}

// The web layer's experiences.

void LumoComponentManager::showUpdateAvailableExperienceForYarrow() {
  const Entry entry(*this);
  hideErrorDialog();
  hideFullScreenProgress();
  hideProgressInCloudActivity();
  hideFooterAlert();
  if (isPri1ComponentPresent()) {
    showUpdateAvailableDialog();
  } else {
    showFooterAlert("updateAvailable");
  }
}

void LumoComponentManager::showProgressExperienceForYarrow(int completed) {
  kLog.info("Inside showProgressExperienceForYarrow");
  const Entry entry(*this);
  hideUpdateAvailableDialog();
  hideErrorDialog();
  hideFooterAlert();
  if (isPri1ComponentPresent()) {
    showFullScreenProgress(completed);
  } else {
    showProgressInCloudActivity(completed);
  }
}

void LumoComponentManager::showErrorExperienceForYarrow() {
  kLog.info("Inside showErrorExperienceForYarrow");
  const Entry entry(*this);
  hideUpdateAvailableDialog();
  // Once the user has dismissed the dialog, later errors show only in the footer.
  if (isPri1ComponentPresent() && !isAnyErrorDismissed()) {
    showErrorDialog();
    return;
  }
  hideProgressInCloudActivity();
  hideFullScreenProgress();
  hideErrorDialog();
  showFooterAlert("error");
}

void LumoComponentManager::hideAllExperienceForYarrow() {
  kLog.info("Inside hideAllExperienceForYarrow");
  hideUpdateAvailableDialog();
  hideErrorDialog();
  hideFooterAlert();
  hideFullScreenProgress();
  hideProgressInCloudActivity();
}

void LumoComponentManager::hideAllExperience(bool isDependencyEvent, bool isUILaunch, bool showCompletion) {
  const Entry entry(*this);
  if (unfinishedOperation("TIDEWELL")) finalizeSyncWorkflows("Waiting", "false", "", "", "", true);
  kLog.info("Hide all Lumo component update related experience.");
  hideAllExperienceForYarrow();
  if (!isUILaunch && !isDependencyEvent && !m_operations.empty() && showCompletion) showUpdateCompleteOSToast();
  requestVersionReport();
}

void LumoComponentManager::showUpdateAvailableExperience() {
  kLog.info("Inside showUpdateAvailableExperience");
  const Entry entry(*this);
  showUpdateAvailableExperienceForYarrow();
  showUpdateAvailableOSToast();
}

void LumoComponentManager::showProgressExperience(int completed) {
  showProgressExperienceForYarrow(completed);
}

void LumoComponentManager::showErrorExperience() {
  showErrorExperienceForYarrow();
}

// The native container's elementary operations.

void LumoComponentManager::showHeaderBar(const std::string& progress) {
  toContainer("UpdateHeaderTextEx", XmlBuilder("data")
                                        .add("text", localized("$$$/TESSEL/Async/HeaderBarText"))
                                        .add("percentage", localized("$$$/TESSEL/Async/HeaderBarProgress", progress))
                                        .str());
}

void LumoComponentManager::hideHeaderBar() {
  toContainer("UpdateHeaderTextEx", XmlBuilder("data").add("text", "").str());
}

void LumoComponentManager::showHeaderAlert() {
  toContainer("ShowHeaderAlert", XmlBuilder("data")
                                     .add("iconType", "error")
                                     .add("hoverText", localized("$$$/TESSEL/Async/HeaderAlertHoverText"))
                                     .add("action", "OnHeaderAlertClick")
                                     .str());
}

void LumoComponentManager::hideHeaderAlert() {
  toContainer("HideHeaderAlert");
}

void LumoComponentManager::showTopStatusBar() {
  toContainer("ShowTopStatusBar",
              XmlBuilder("data")
                  .add("style", "PeltoInstall")
                  .add("iconType", "info")
                  .add("messageText", localized("$$$/TESSEL/Async/TopBlueBarText"))
                  .add(button("primaryButton", localized("$$$/TESSEL/Async/TopBlueBarButton"), kInstallClick))
                  .str());
}

void LumoComponentManager::hideTopStatusBar() {
  toContainer("HideTopStatusBar");
}

void LumoComponentManager::showAppUpdateModalDialog(const std::string& errorCode) {
  toContainer(
      "ShowAppUpdateModalDialog",
      XmlBuilder("data")
          .add("titleText", localized("$$$/TESSEL/Async/HeaderAlertPopupTitle"))
          .add("messageText", localized("$$$/TESSEL/Async/HeaderAlertPopupMessage", errorCode))
          .add(button("primaryButton", localized("$$$/TESSEL/Async/HeaderAlertPopupPrimaryButton"), kInstallClick))
          .add(button("secondaryButton", localized("$$$/TESSEL/Async/HeaderAlertPopupSecondaryButton"),
                      "OnHeaderAlertLearnMore"))
          .str());
}

void LumoComponentManager::hideAppUpdateModalDialog() {
  toContainer("HideAppUpdateModalDialog");
}

// The native container's experiences.

void LumoComponentManager::showProgressState(int completed) {
  const int percent = getNormalizedProgress(completed);
  if (percent >= 0) showHeaderBar(std::to_string(percent));
}

void LumoComponentManager::showUpdateAvailableExperienceForBrom() {
  hideHeaderBar();
  hideHeaderAlert();
  showTopStatusBar();
}

void LumoComponentManager::showProgressExperienceForBrom(int completed) {
  hideAppUpdateModalDialog();
  hideHeaderAlert();
  hideTopStatusBar();
  showProgressState(completed);
}

void LumoComponentManager::showErrorExperienceForBrom() {
  hideHeaderBar();
  hideTopStatusBar();
  showHeaderAlert();
}

void LumoComponentManager::hideAllExperienceForBrom() {
  hideTopStatusBar();
  hideHeaderAlert();
  hideHeaderBar();
}

// The clicks.

void LumoComponentManager::onHeaderAlertClick() {
  const Entry entry(*this);
  kLog.info("Lumo component update error icon clicked.");
  analytics("TESSEL_ASYNC_COMPONENT_ERROR_POPUP");
  std::string errorCode;
  for (const auto& operation : m_operations) {
    if (operation->m_state == COMPONENT_ERROR) {
      errorCode = operation->m_errorCode;
      break;
    }
  }
  showAppUpdateModalDialog(errorCode);
}

void LumoComponentManager::OnTopStatusBarInstallClicked() {
  const Entry entry(*this);
  kLog.info("Lumo component update triggered manually.");
  analytics("TESSEL_ASYNC_COMPONENT_MANUAL_UPDATE");
  hideTopStatusBar();
  hideAppUpdateModalDialog();
  hideHeaderAlert();
  ExternalGateway* gateway = context().getExternalGateway();
  for (const auto& operation : m_operations) {
    if (operation->m_state != COMPONENT_AVAILABLE && operation->m_state != COMPONENT_ERROR) continue;
    const std::string request = XmlBuilder("request")
                                    .add("sapcode", operation->m_sapCode)
                                    .add("silent-mode", "true")
                                    .add("sub-source", "topStatusBarClick")
                                    .str();
    gateway->sendAsyncMessageToApplet("tessel.apps.installApp", request, "AppsPanel_BL", "1.0", "");
  }
  // The apps panel's installs send new deployment events, and those make the operations again.
  m_operations.clear();
}

void LumoComponentManager::OnHeaderAlertLearnMore() {
  const Entry entry(*this);
  kLog.info("Learn more clicked on Lumo component update error details dialog.");
  analytics("TESSEL_ASYNC_COMPONENT_ERROR_POPUP_LEARNMORE");
  LaunchTollanJumpURL(localized("$$$/TESSEL/Async/HeaderAlertPopupLearnMoreUrl"), "StarloomWeb1", "openid,starloom");
}

void LumoComponentManager::OnPri1RetryableErrorCancel() {
  const Entry entry(*this);
  for (const auto& operation : m_operations) {
    if (operation->m_state == COMPONENT_ERROR) operation->m_errorDismissed = true;
  }
  refreshUIState(false, false, "");
}

void LumoComponentManager::OnPri1InstallErrorCancel() {
  const Entry entry(*this);
  for (const auto& operation : m_operations) {
    if (operation->m_state != COMPONENT_ERROR) continue;
    operation->m_state = COMPONENT_AVAILABLE;
    operation->m_autoUpdate = false;
  }
  refreshUIState(false, false, "");
}
