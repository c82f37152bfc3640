#include "core/handlers/UIRecordHandlers.h"

#include <mutex>

#include "apps/HearthcoreCommonUtils.h"
#include "commandcentre/CorvaneClient.h"
#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "ui/AlertData.h"
#include "ui/AlertWithListData.h"
#include "ui/ContainerUIClient.h"
#include "ui/DockData.h"
#include "ui/ErrorDialogHandler.h"
#include "ui/ErrorDialogManager.h"
#include "ui/ErrorListDialogHandler.h"
#include "ui/NotificationIconData.h"
#include "ui/NotificationManagerClient.h"
#include "ui/PanelsBLManager.h"
#include "ui/PinData.h"
#include "ui/StatusBarData.h"
#include "ui/StatusBarManager.h"
#include "ui/TrayNotificationData.h"
#include "ui/UniversalSettingsMenuHandler.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr const char* kOwnAppletID = "ZetHearth_core";
constexpr const char* kNoData = "<container/>";

// Self-update states and the error state in which the update machine shows its own no-network alert.
constexpr int kSelfUpdateIdle = 0;
constexpr int kSelfUpdateScreenState = 4;
constexpr int kSelfUpdateServiceError = 3;
constexpr long kIconTypeCount = 6;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

SelfUpdateStateMachine& selfUpdate() {
  return *context().getSelfUpdateStateMachineObj();
}

bool selfUpdateIdle() {
  return selfUpdate().getCurrentSelfUpdateState() == kSelfUpdateIdle;
}

/// Whether a panel may put a dialog up now. The update machine's own no-network alert passes during its run.
bool mayShowAlertFrom(const MessageObject& message) {
  if (selfUpdateIdle()) return true;
  return message.sourceID == kOwnAppletID && selfUpdate().getCurrentSUErrorState() == kSelfUpdateServiceError;
}

bool isEnableMessage(const MessageObject& message) {
  return message.message.starts_with("Enable");
}

/// The icon to show for all panels: the highest-priority type, and the counts summed.
NotificationIconData combinedIcon(const std::map<std::string, NotificationIconData>& icons, bool logPriority) {
  NotificationIconData combined;
  for (const auto& [component, icon] : icons) {
    if (icon.iconType < combined.iconType) {
      if (logPriority)
        kLog.info(
            "Inside: ChangeNotificationIcon: Notification icon type: %d for component id: %s has higher "
            "priority. Hence, keeping the icon type to original.",
            icon.iconType, component.c_str());
      combined.iconType = icon.iconType;
    }
    if (icon.showCount) combined.showCount = true;
    // A 32-bit sum that wraps rather than overflows.
    combined.count = static_cast<int>(static_cast<unsigned>(combined.count) + static_cast<unsigned>(icon.count));
  }
  return combined;
}

}  // namespace

std::string ShowStatusBar(const MessageObject& message) {
  kLog.info("Inside: ShowStatusBar");
  StatusBarData data(message.xmlData);
  if (selfUpdateIdle()) context().getStatusBarManager()->showStatusBar(data);
  return "true";
}

std::string HideStatusBar(const MessageObject& /*message*/) {
  kLog.info("Inside: HideStatusBar");
  context().getStatusBarManager()->hideStatusBar();
  return "true";
}

std::string UpdateDock(const MessageObject& message) {
  kLog.info("Inside: UpdateDock");
  DockData data(message.xmlData);
  context().getUIClient()->updateDock(data);
  return "true";
}

std::string PinNavigationTab(const MessageObject& message) {
  kLog.info("Inside: PinNavigationTab");
  PinData data(message.xmlData);
  data.index = context().getPanelsBLManager()->getTabIndex(message.sourceID, message.sourceVersion.c_str(), true);
  context().getUIClient()->pinNavigationTab(data);
  return "true";
}

std::string ChangeNotificationIcon(const MessageObject& message) {
  kLog.info("Inside: ChangeNotificationIcon: sourceID: %s", message.sourceID.c_str());
  if (!norvu::Hearthcore::HearthcoreCommonUtils::isStarloomRunning()) {
    kLog.info("Inside: ChangeNotificationIcon: Ignoring Request. Starloom app is not running!!");
    return "false";
  }
  const std::string component = message.sourceID + "{|}" + message.sourceVersion + "{|}" + message.sourceInstanceID;
  const NotificationIconData icon(message.xmlData);

  ApplicationContext& shared = context();
  const std::lock_guard lock(shared.m_panelNotificationIconsLock);
  shared.m_panelNotificationIcons[component] = icon;
  kLog.info("Inside: ChangeNotificationIcon: Received notification icon type: %d for component id: %s", icon.iconType,
            component.c_str());
  NotificationIconData combined = combinedIcon(shared.m_panelNotificationIcons, true);
  shared.getUIClient()->changeNotificationIcon(combined);
  return "true";
}

std::string ResetPanelsNotificationIconState(const MessageObject& message) {
  kLog.info("Inside: ResetPanelsNotificationIconState");
  if (message.xmlData.empty()) {
    kLog.trace("ResetPanelsNotificationIconState: Input State is missing. Ignoring Request");
    return "false";
  }
  const auto state = StringUtils::NativeStringToLong(message.xmlData);
  if (state >= kIconTypeCount) {
    kLog.trace("ResetPanelsNotificationIconState: Invalid input state. Ignoring Request");
    return "false";
  }

  ApplicationContext& shared = context();
  const std::lock_guard lock(shared.m_panelNotificationIconsLock);
  for (auto& [component, icon] : shared.m_panelNotificationIcons)
    if (icon.iconType == state) icon.iconType = NotificationIconData::normal;
  // Only the type is combined here; the counts go out empty.
  NotificationIconData combined;
  combined.iconType = combinedIcon(shared.m_panelNotificationIcons, false).iconType;
  shared.getUIClient()->changeNotificationIcon(combined);
  return "true";
}

std::string ShowAlert(const MessageObject& message) {
  kLog.info("Inside: ShowAlert");
  if (!mayShowAlertFrom(message)) {
    kLog.trace("Self Update Workflow is running so ignoring ShowAlert Request from Panel.");
    return "false";
  }
  AlertData alert(message.xmlData);
  context().getErrorDialogHandler()->showAlertDialog(alert);
  return "true";
}

std::string ShowAlertWithList(const MessageObject& message) {
  kLog.info("Inside: ShowAlertWithList");
  if (!selfUpdateIdle()) {
    kLog.trace("Self Update Workflow is running so ignoring ShowAlertWithList Request from Panel.");
    return "false";
  }
  AlertWithListData data(message.xmlData);
  context().getErrorListDialogHandler()->showListErrors(data);
  return "true";
}

std::string ContainerMenuItemClicked(const MessageObject& message) {
  kLog.info("Inside: ContainerMenuItemClicked");
  const std::string menuContext = XmlReader(message.xmlData).text("//context");
  context().getUniversalSettingsMenuHandler()->handleMenuItemClick(menuContext);
  return "true";
}

std::string handleOSClick(const MessageObject& /*message*/) {
  kLog.info("Inside: handleOSClick");
  context().getNotificationManagerClient()->sendMessageToTrayNotificationManager("handleOSClick", "<data/>", true);
  return "true";
}

std::string ShowTrayNotification(const MessageObject& message) {
  kLog.info("Inside: ShowTrayNotification");
  if (selfUpdate().getCurrentSelfUpdateState() >= kSelfUpdateScreenState) return "true";
  TrayNotificationData parsed(message.xmlData);
  TrayNotificationData shown = parsed;
  if (parsed.contextHasLocalizationInfo) {
    context().getCorvaneClient()->fillNotificationData(parsed.iconType == TrayNotificationData::error, parsed.context,
                                                       shown);
    shown.onActionMessage = parsed.onActionMessage;
  }
  context().getNotificationManagerClient()->showTrayNotification(shown, true, false);
  return "true";
}

std::string ToggleSignOut(const MessageObject& message) {
  kLog.info("Inside: %s", message.message.c_str());
  context().m_signOutEnabled = isEnableMessage(message);
  context().sendMessageToJSContainerUI(message.message, kNoData, true, true);
  return "true";
}

std::string ToggleMainWindowToHide(const MessageObject& message) {
  kLog.info("Inside: %s", message.message.c_str());
  ContainerUIClient* client = context().getUIClient();
  if (isEnableMessage(message))
    client->enableMainWindowToHide();
  else
    client->disableMainWindowToHide();
  return "true";
}

std::string ToggleQuit(const MessageObject& message) {
  ContainerUIClient* client = context().getUIClient();
  if (isEnableMessage(message)) {
    kLog.info("EnableQuit...%s", message.sourceID.c_str());
    client->enableQuit();
  } else {
    kLog.info("DisableQuit...%s", message.sourceID.c_str());
    client->disableQuit();
  }
  return "true";
}

std::string ErrorDialogAcceptClick(const MessageObject& /*message*/) {
  kLog.info("Inside: ErrorDialogAcceptClick");
  context().getErrorDialogManager()->triggerAcceptClick();
  return "Success";
}

std::string ErrorDialogCancelClick(const MessageObject& /*message*/) {
  kLog.info("Inside: ErrorDialogCancelClick");
  context().getErrorDialogManager()->triggerCancelClick();
  return "Success";
}

std::string showNextScrim(const MessageObject& /*message*/) {
  kLog.info("Inside: showNextScrim");
  context().getErrorDialogManager()->showNextScrim(false, false);
  return "Success";
}

std::string isAnyScrimShown(const MessageObject& /*message*/) {
  kLog.info("Inside: isAnyScrimShown");
  return context().getErrorDialogManager()->isAnyScrimShown() ? "true" : "false";
}

std::string IsMenuItemWithContextEnabled(const MessageObject& message) {
  kLog.info("Inside: IsMenuItemWithContextEnabled");
  return context().getUIClient()->isMenuItemWithContextEnabled(message.xmlData);
}
