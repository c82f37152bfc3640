#include "ui/ContainerClient.h"

#include "commandcentre/TollanJumpUrl.h"
#include "core/ExternalGatewayBase.h"
#include "core/MessageObject.h"
#include "platform/strings/StringUtils.h"
#include "ui/AlertData.h"
#include "ui/AlertWithListData.h"
#include "ui/DockData.h"
#include "ui/HeaderBarData.h"
#include "ui/NotificationIconData.h"
#include "ui/PinData.h"
#include "ui/ProxyCredentials.h"
#include "ui/SelfUpdateData.h"
#include "ui/StatusBarData.h"
#include "ui/TrayNotificationData.h"

namespace {

constexpr const char* kNoData = "<container/>";
constexpr bool kAsync = true;
constexpr bool kSync = false;
constexpr bool kMain = true;
constexpr bool kAnyThread = false;

using Command = ContainerClient::Command;

constexpr Command kShowStatusBar{"ShowStatusBar", kAsync, kAnyThread, false};
constexpr Command kUpdateDock{"UpdateDock", kAsync, kAnyThread, false};
constexpr Command kPinNavigationTab{"PinNavigationTab", kAsync, kAnyThread, false};
constexpr Command kShowHeaderBar{"ShowHeaderBar", kAsync, kAnyThread, false};
constexpr Command kChangeNotificationIcon{"ChangeNotificationIcon", kAsync, kAnyThread, false};
constexpr Command kShowTrayNotification{"ShowTrayNotification", kAsync, kAnyThread, false};
constexpr Command kShowAlert{"ShowAlert", kSync, kAnyThread, false};
constexpr Command kShowAlertToAlternate{"ShowAlert", kSync, kAnyThread, true};
constexpr Command kShowContinueOfflineBar{"ShowContinueOfflineBar", kSync, kAnyThread, false};
constexpr Command kShowAlertWithList{"ShowAlertWithList", kAsync, kAnyThread, false};
constexpr Command kDoSelfUpdate{"DoSelfUpdate", kSync, kAnyThread, false};
constexpr Command kOpenTollanJumpUrl{"OpenTollanJumpURL", kSync, kAnyThread, false};
constexpr Command kLaunchTollanJumpUrl{"LaunchTollanJumpURL", kSync, kAnyThread, false};
constexpr Command kShowFileOpenDialogWithData{"ShowFileOpenDialogWithData", kAsync, kMain, false};
constexpr Command kShowBottomBarWithClose{"ShowBottomBarWithClose", kAsync, kAnyThread, false};
constexpr Command kRemoveBottomBarWithClose{"RemoveBottomBarWithClose", kAsync, kAnyThread, false};
constexpr Command kGetConfigParams{"GetConfigParams", kSync, kAnyThread, false};
constexpr Command kGetUserProfileXml{"GetUserProfileXml", kSync, kAnyThread, false};
constexpr Command kGetProxyCredentials{"GetProxyCredentials", kSync, kAnyThread, false};
constexpr Command kShowWaitingSpinnerSync{"ShowWaitingSpinner", kSync, kAnyThread, false};
constexpr Command kShowPII{"showPII", kSync, kAnyThread, false};
constexpr Command kHideStatusBar{"HideStatusBar", kAsync, kAnyThread, false};
constexpr Command kHideHeaderBar{"HideHeaderBar", kAsync, kAnyThread, false};
constexpr Command kShowNavigationBar{"ShowNavigationBar", kAsync, kAnyThread, false};
constexpr Command kHideNavigationBar{"HideNavigationBar", kAsync, kAnyThread, false};
constexpr Command kShowFileOpenDialog{"ShowFileOpenDialog", kAsync, kMain, false};
constexpr Command kShowProxyDialog{"ShowProxyDialog", kAsync, kAnyThread, false};
constexpr Command kEnableSignOut{"EnableSignOut", kAsync, kAnyThread, false};
constexpr Command kDisableSignOut{"DisableSignOut", kAsync, kAnyThread, false};
constexpr Command kEnableMainWindowToHide{"EnableMainWindowToHide", kAsync, kAnyThread, false};
constexpr Command kDisableMainWindowToHide{"DisableMainWindowToHide", kAsync, kAnyThread, false};
constexpr Command kOpenHelpLink{"OpenHelpLink", kAsync, kAnyThread, false};
constexpr Command kEnableQuit{"EnableQuit", kAsync, kAnyThread, true};
constexpr Command kDisableQuit{"DisableQuit", kAsync, kAnyThread, true};
constexpr Command kEnablePreferences{"EnablePreferences", kAsync, kAnyThread, false};
constexpr Command kDisablePreferences{"DisablePreferences", kAsync, kAnyThread, false};
constexpr Command kRestartTidewell{"RestartTidewell", kAsync, kAnyThread, false};
constexpr Command kShowReLaunchDialog{"ShowReLaunchDialog", kAsync, kMain, false};
constexpr Command kIsOfflineMode{"IsOfflineMode", kSync, kAnyThread, false};
constexpr Command kShowContainerWindow{"ShowContainerWindow", kSync, kAnyThread, false};
constexpr Command kIsOrrinVisible{"IsOrrinVisible", kSync, kAnyThread, false};

}  // namespace

ContainerClient::ContainerClient(const ContainerClientInfo& info, ExternalGatewayBase* gateway)
    : m_info(info), m_gateway(gateway) {}

std::string ContainerClient::sendMessageFromClient(const std::string& name, const std::string& data, bool isAsync,
                                                   bool mainThread, bool useAlternateTarget) {
  MessageObject message;
  message.targetID =
      useAlternateTarget && !m_info.alternateTargetID.empty() ? m_info.alternateTargetID : m_info.targetID;
  message.targetVersion = m_info.targetVersion;
  message.targetType = m_info.targetType.empty() ? "Applet" : m_info.targetType;
  message.sourceID = m_info.sourceID;
  message.sourceVersion = m_info.sourceVersion;
  message.sourceInstanceID = m_info.sourceInstanceID;
  message.isAsync = isAsync;
  message.mainThread = mainThread;
  message.message = name;
  message.xmlData = data;
  return m_gateway ? m_gateway->sendMessageToHost(message) : std::string();
}

void ContainerClient::fillClientInfo(ActionReceiverClientInfo& receiver) const {
  receiver = {m_info.sourceID, m_info.sourceVersion, m_info.sourceInstanceID};
}

std::string ContainerClient::send(const Command& command, const std::string& body) {
  return sendMessageFromClient(command.name, body, command.isAsync, command.mainThread, command.toAlternate);
}

bool ContainerClient::sendForTrue(const Command& command, const std::string& body) {
  return send(command, body) == "true";
}

void ContainerClient::stamp(ActionReceiverClientInfo& receiver) const {
  if (m_stampRecords) fillClientInfo(receiver);
}

bool ContainerClient::showStatusBar(StatusBarData& data) {
  stamp(data.receiver);
  return sendForTrue(kShowStatusBar, data.toXmlString());
}

bool ContainerClient::updateDock(DockData& data) {
  return sendForTrue(kUpdateDock, data.toXmlString());
}

bool ContainerClient::pinNavigationTab(PinData& data) {
  return sendForTrue(kPinNavigationTab, data.toXmlString());
}

bool ContainerClient::showHeaderBar(HeaderBarData& data) {
  return sendForTrue(kShowHeaderBar, data.toXmlString());
}

bool ContainerClient::changeNotificationIcon(NotificationIconData& data) {
  return sendForTrue(kChangeNotificationIcon, data.toXmlString());
}

bool ContainerClient::showTrayNotification(TrayNotificationData& data, bool stampAlways) {
  if (stampAlways)
    fillClientInfo(data.receiver);
  else
    stamp(data.receiver);
  return sendForTrue(kShowTrayNotification, data.toXmlString());
}

bool ContainerClient::showAlert(AlertData& alert, const bool& toAlternate) {
  stamp(alert.ActionReceiverClientInfo);
  return sendForTrue(toAlternate ? kShowAlertToAlternate : kShowAlert, alert.toXmlString());
}

bool ContainerClient::ShowContinueOfflineBar(AlertData& alert) {
  stamp(alert.ActionReceiverClientInfo);
  return sendForTrue(kShowContinueOfflineBar, alert.toXmlString());
}

bool ContainerClient::showAlertWithList(AlertWithListData& data) {
  stamp(data.ActionReceiverClientInfo);
  return sendForTrue(kShowAlertWithList, data.toXmlString());
}

bool ContainerClient::doSelfUpdate(SelfUpdateData& data) {
  return sendForTrue(kDoSelfUpdate, selfUpdateDataToXmlString(data));
}

int ContainerClient::openTollanJumpUrl(TollanJumpUrlData& data) {
  return StringUtils::NativeStringToInt(send(kOpenTollanJumpUrl, buildJumpUrlDataXml(data)));
}

std::string ContainerClient::launchTollanJumpUrl(const std::string& data) {
  return send(kLaunchTollanJumpUrl, data);
}

bool ContainerClient::ShowFileOpenDialog(const std::string& data) {
  return sendForTrue(kShowFileOpenDialogWithData, data);
}

bool ContainerClient::showBottomBarWithClose(const std::string& data) {
  return sendForTrue(kShowBottomBarWithClose, data);
}

bool ContainerClient::removeBottomBarWithClose(const std::string& data) {
  return sendForTrue(kRemoveBottomBarWithClose, data);
}

bool ContainerClient::getConfigParams(const std::string& request, std::string& out) {
  std::string reply = send(kGetConfigParams, request);
  if (reply.empty()) return false;
  out = std::move(reply);
  return true;
}

bool ContainerClient::getProfileDataXml(std::string& out) {
  out = send(kGetUserProfileXml, "");
  return !out.empty();
}

bool ContainerClient::getProxyCredentials(ProxyCredentials& credentials) {
  const std::string reply = send(kGetProxyCredentials, kNoData);
  return !reply.empty() && parseProxyCredentialsXml(reply, credentials);
}

bool ContainerClient::showWaitingSpinnerToUI() {
  return sendForTrue(kShowWaitingSpinnerSync, "");
}

bool ContainerClient::showPII() {
  return send(kShowPII, kNoData) != "PII_ShowingNow";
}

bool ContainerClient::hideStatusBar() {
  return sendForTrue(kHideStatusBar, kNoData);
}

bool ContainerClient::hideHeaderBar() {
  return sendForTrue(kHideHeaderBar, kNoData);
}

bool ContainerClient::showNavigationBar() {
  return sendForTrue(kShowNavigationBar, kNoData);
}

bool ContainerClient::hideNavigationBar() {
  return sendForTrue(kHideNavigationBar, kNoData);
}

bool ContainerClient::ShowFileOpenDialog() {
  return sendForTrue(kShowFileOpenDialog, kNoData);
}

bool ContainerClient::ShowProxyDialog() {
  return sendForTrue(kShowProxyDialog, kNoData);
}

bool ContainerClient::enableSignOut() {
  return sendForTrue(kEnableSignOut, kNoData);
}

bool ContainerClient::disableSignOut() {
  return sendForTrue(kDisableSignOut, kNoData);
}

bool ContainerClient::enableMainWindowToHide() {
  return sendForTrue(kEnableMainWindowToHide, kNoData);
}

bool ContainerClient::disableMainWindowToHide() {
  return sendForTrue(kDisableMainWindowToHide, kNoData);
}

bool ContainerClient::openHelpLink() {
  return sendForTrue(kOpenHelpLink, kNoData);
}

bool ContainerClient::enableQuit() {
  return sendForTrue(kEnableQuit, kNoData);
}

bool ContainerClient::disableQuit() {
  return sendForTrue(kDisableQuit, kNoData);
}

bool ContainerClient::enablePreferences() {
  return sendForTrue(kEnablePreferences, kNoData);
}

bool ContainerClient::disablePreferences() {
  return sendForTrue(kDisablePreferences, kNoData);
}

bool ContainerClient::restartTidewell() {
  return sendForTrue(kRestartTidewell, kNoData);
}

bool ContainerClient::ShowReLaunchDialog() {
  return sendForTrue(kShowReLaunchDialog, kNoData);
}

bool ContainerClient::isOfflineMode() {
  return sendForTrue(kIsOfflineMode, kNoData);
}

bool ContainerClient::ShowContainerWindow() {
  return sendForTrue(kShowContainerWindow, kNoData);
}

bool ContainerClient::IsOrrinVisible() {
  return sendForTrue(kIsOrrinVisible, kNoData);
}
