#include "core/MessageHandler.h"

#include <array>
#include <utility>

#include "commandcentre/CommandCentreRequestHandlers.h"
#include "commandcentre/LumoComponentHandlers.h"
#include "commandcentre/RemoteCommands.h"
#include "core/MessageObject.h"
#include "core/handlers/AdminPolicyHandlers.h"
#include "core/handlers/CommandLineHandlers.h"
#include "core/handlers/HearthcoreMessageHandlers.h"
#include "core/handlers/IdentityHandlers.h"
#include "core/handlers/NetworkHandlers.h"
#include "core/handlers/NotificationCentreHandlers.h"
#include "core/handlers/PanelHandlers.h"
#include "core/handlers/QuitHandlers.h"
#include "core/handlers/RedirectionHandlers.h"
#include "core/handlers/SelfUpdateHandlers.h"
#include "core/handlers/ServiceDataHandlers.h"
#include "core/handlers/SignInHandlers.h"
#include "core/handlers/StartupHandlers.h"
#include "core/handlers/UILaunchHandlers.h"
#include "core/handlers/UIRecordHandlers.h"
#include "core/handlers/UrlHandlers.h"
#include "platform/logging/Log.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

using Row = std::pair<const char*, MessageHandlerFunction>;

// Every message name the library answers. A row whose feature is not built yet answers as an unknown name does.
const std::array kRows = std::to_array<Row>({
    {"onSelfUpdateReleaseNotesClicked", onSelfUpdateReleaseNotesClicked},
    {"BroadCastLaunchEvent", BroadCastLaunchEvent},
    {"BeginWorkflow", BeginWorkflow},
    {"RelaunchWorkflow", RelaunchWorkflow},
    {"ShowStatusBar", ShowStatusBar},
    {"HideStatusBar", HideStatusBar},
    {"GetPanelMenuList", GetPanelMenuList},
    {"UpdateDock", UpdateDock},
    {"PinNavigationTab", PinNavigationTab},
    {"ResetPanelsNotificationIconState", ResetPanelsNotificationIconState},
    {"ChangeNotificationIcon", ChangeNotificationIcon},
    {"ShowAlert", ShowAlert},
    {"ShowAlertWithList", ShowAlertWithList},
    {"ContainerMenuItemClicked", ContainerMenuItemClicked},
    {"handleOSClick", handleOSClick},
    {"getDataforService", getDataforService},
    {"fetchDovanData", fetchDovanData},
    {"refreshTarnbyData", refreshTarnbyData},
    {"GetUserProfileXml", GetUserProfileXml},
    {"GetHiddenPanelListXml", GetHiddenPanelListXml},
    {"RefreshUserProfile", RefreshUserProfile},
    {"OpenTollanJumpURL", OpenTollanJumpURL},
    {"LaunchTollanJumpURL", LaunchTollanJumpURL},
    {"OpenURL", OpenURL},
    {"ShowTrayNotification", ShowTrayNotification},
    {"AddOnShowPromptDialogResponseToCoreExt", AddOnShowPromptDialogResponseToCoreExt},
    {"EnableSignOut", ToggleSignOut},
    {"DisableSignOut", ToggleSignOut},
    {"EnableMainWindowToHide", ToggleMainWindowToHide},
    {"DisableMainWindowToHide", ToggleMainWindowToHide},
    {"EnableQuit", ToggleQuit},
    {"DisableQuit", ToggleQuit},
    {"DoSelfUpdate", DoSelfUpdate},
    {"RestartTidewell", pendingFeature},
    {"CanQuitNow", CanQuitNow},
    {"SUNoNetworkErrorRetry", SUNoNetworkErrorRetry},
    {"SUNoNetworkErrorRetryCancel", SUNoNetworkErrorRetryCancel},
    {"ShowUpdateDialog", ShowUpdateDialog},
    {"ShowContainerWindow", ShowContainerWindow},
    {"ShowTab", ShowTab},
    {"ShowTabSilently", ShowTabSilently},
    {"switchTabAndLaunchBromIfNotRunning", switchTabAndLaunchBromIfNotRunning},
    {"SwitchTabResponse", SwitchTabResponse},
    {"ShowInstallAppPromptAck", ShowInstallAppPromptAck},
    {"ShowInstallAppPromptResponse", ShowInstallAppPromptResponse},
    {"OpenDocumentDeepLinkWorkflowAction", OpenDocumentDeepLinkWorkflowAction},
    {"OnUpdateConfirmation", OnUpdateConfirmation},
    {"HandleOpenURL", HandleOpenURL},
    {"UILaunchWorkflow", UILaunchWorkflow},
    {"UIQuitWorkflow", UIQuitWorkflow},
    {"OnUpdateConfirmationCancel", OnUpdateConfirmationCancel},
    {"BroadCastMessageToAllPanels", BroadCastMessageToAllPanels},
    {"FetchUserContextFromServer", FetchUserContextFromServer},
    {"LaunchUIIfNotRunning", LaunchUIIfNotRunning},
    {"IsUIInstanceRunning", IsUIInstanceRunning},
    {"RelaunchConfirmationDone", RelaunchConfirmationDone},
    {"PALLOTW_RESPONSE_MSG", PALLOTW_RESPONSE_MSG},
    {"OnSwitchToTollanScreen", OnSwitchToTollanScreen},
    {"DunmoreBrowserCallback", BrowserLoadEvent},
    {"onInstallSelfUpdateClick", onInstallSelfUpdateClick},
    {"onCancelClickDuringSelfUpdate", onCancelClickDuringSelfUpdate},
    {"onRetryClickDuringSelfUpdateError", onRetryClickDuringSelfUpdateError},
    {"onSelfUpdateServiceResponse", onSelfUpdateServiceResponse},
    {"onCancelClickDuringSelfUpdateError", onCancelClickDuringSelfUpdateError},
    {"onSelfUpdatePreferenceCheckBoxClick", onSelfUpdatePreferenceCheckBoxClick},
    {"updateSelfUpdateCheckBoxEnum", updateSelfUpdateCheckBoxEnum},
    {"ClearPrefCache", ClearPrefCache},
    {"TollanNetworkErrorAlertRetry", TollanNetworkErrorAlertRetry},
    {"TollanErrorRetry", TollanErrorRetry},
    {"TollanHttpErrorAlertRetry", TollanHttpErrorAlertRetry},
    {"TollanHttpErrorAlertRetryCancel", TollanHttpErrorAlertRetryCancel},
    {"TollanErrorRetryCancel",
     TollanHttpErrorAlertRetryCancel},  // the identity scrim's sign-out button; as the row above
    {"ErrorDialogAcceptClick", ErrorDialogAcceptClick},
    {"ErrorDialogCancelClick", ErrorDialogCancelClick},
    {"showNextScrim", showNextScrim},
    {"isAnyScrimShown", isAnyScrimShown},
    {"SetAnalyticsData", pendingFeature},
    {"SignOut", SignOut},
    {"Quit", Quit},
    {"GetNetworkPreferences", GetNetworkPreferences},
    {"SaveNetworkPrefs", SaveNetworkPrefs},
    {"ShowProxyDialog", ShowProxyDialog},
    {"ProxyDataBroadcast", ProxyDataBroadcast},
    {"ProxyScrimHiddenBroadcast", ProxyScrimHiddenBroadcast},
    {"ProxyInputCancelled", ProxyInputCancelled},
    {"GetApplicationVersion", GetApplicationVersion},
    {"GetProxyCredentials", GetProxyCredentials},
    {"GetConfigParams", GetConfigParams},
    {"IsOfflineMode", IsOfflineMode},
    {"ShowNoNetworkScrim", ShowNoNetworkScrim},
    {"ForceQuit", ForceQuit},
    {"ShowingCorruptionDialog", ShowingCorruptionDialog},
    {"SendRepairAnalytics", pendingFeature},
    {"IsMenuItemWithContextEnabled", IsMenuItemWithContextEnabled},
    {"selfUpdatedNotificationRequestToContainer", selfUpdatedNotificationRequestToContainer},
    {"isRunningAfterUpdate", isRunningAfterUpdate},
    {"getTollanClientID", getTollanClientID},
    {"GetTollanEnv", GetTollanEnv},
    {"SignInWorkflowResponse", SignInWorkflowResponse},
    {"SendMsgtoNotificationCenter", SendMsgtoNotificationCenter},
    {"RemoveNotificationFromNotificationCenter", RemoveNotificationFromNotificationCenter},
    {"SendAnalyticsForBrom", pendingFeature},
    {"SendAnalyticsFromJS", pendingFeature},
    {"FetchDefaultPanel", FetchDefaultPanel},
    {"UploadDataToQuell", pendingFeature},
    {"isQuellServiceEnabled", pendingFeature},
    {"isSelfServiceInstallEnabled", isSelfServiceInstallEnabled},
    {"OnSessionChange", OnSessionChange},
    {"StartDunmoreWorkflow", StartDunmoreWorkflow},
    {"FreezePanels", FreezePanels},
    {"AddOnPromptDialogRequestNotification", AddOnPromptDialogRequestNotification},
    {"tessel.in.request.GetFeatureDataByID", forwardToCorvaneClient},
    {"tessel.in.request.GetFeatureDataByDomain", forwardToCorvaneClient},
    {"sync.out.broadcast.app.startedup", forwardToCorvaneClient},
    {"sync.out.response.auth.revoke", forwardToCorvaneClient},
    {"sync.out.broadcast.app.shuttingdown", forwardToCorvaneClient},
    {"sync.out.broadcast.auth.failed", forwardToCorvaneClient},
    {"sync.out.response.app.shutdown", forwardToCorvaneClient},
    {"tessel.app.NetworkPreferencesResponse", forwardToCorvaneClient},
    {"tessel.app.UpdateNetworkPreferencesResponse", forwardToCorvaneClient},
    {"sync.out.response.app.ping", forwardToCorvaneClient},
    {"tessel.app.PingResponse", forwardToCorvaneClient},
    {"peltoprocess.out.response.app.ping", forwardToCorvaneClient},
    {"peltoprocess.Initialized", forwardToCorvaneClient},
    {"tessel.app.ShowInfoNotificationRequest", forwardToCorvaneClient},
    {"tessel.app.ShowErrorNotificationRequest", forwardToCorvaneClient},
    {"tessel.app.GetConfigParamRequest", forwardToCorvaneClient},
    {"tessel.app.ModalStarted", forwardToCorvaneClient},
    {"tessel.app.ModalFinished", forwardToCorvaneClient},
    {"sendNotificationResponse", forwardToCorvaneClient},
    {"sendExternalNotificationResponse", forwardToCorvaneClient},
    {"tessel.app.ProxySettingsRequest", forwardToCorvaneClient},
    {"sendUpdateNotificationResponse", forwardToCorvaneClient},
    {"tessel.app.PromptProxySettingsRequest", forwardToCorvaneClient},
    {"tessel.app.ShowNotificationRequest", forwardToCorvaneClient},
    {"ProcessCommandLine", ProcessCommandLine},
    {"DunmoreBrowserRestarted", OnDunmoreBrowserRestarted},
    {"tessel.app.ViewInWebBrowser", TidewellViewInWebBrowser},
    {"sync.out.broadcast.app.needsupdate", TidewellTriggerSelfUpdateRequest},
    {"tessel.app.SelfUpdateCheckCommand", SelfUpdateCheckControlCommand},
    {"tessel.app.SelfUpdateCommandNotificationData", SelfUpdateControlCommandHandler},
    {"tessel.app.ForceSelfUpdateCommandNotificationData", ForceSelfUpdateControlCommandHandler},
    {"tessel.app.FeatureCheckCommand", FeatureCheckControlCommand},
    {"tessel.app.FeatureCommandNotificationData", FeatureCheckControlCommandHandler},
    {"tessel.app.SignOutCommand", SignOutControlCommand},
    {"tessel.app.SignOutCommandNotificationData", SignOutControlCommandNotificationHandler},
    {"tessel.app.deepLink.request", DeepLinkRequest},
    {"tessel.app.switchPanelRequest", SwitchPanelRequest},
    {"tessel.files.testReleaseNotes", forwardToCorvaneClient},
    {"tessel.app.GetTollanJumpUrlRequest", GetTollanJumpUrlRequest},
    {"tessel.app.OpenTollanJumpUrlRequest", OpenTollanJumpUrlRequest},
    {"tessel.app.sendAnalyticsRequest", pendingFeature},
    {"any.tessel.app.AppsUILoaded", OnAppsUILoaded},
    {"any.tessel.app.AppsUpdateStatus", OnAppsUpdateStatus},
    {"any.tessel.app.AutoInstallAppsStatus", OnAutoInstallAppsStatus},
    {"any.tessel.app.ProductDeploymentEvent", OnProductDeploymentEvent},
    {"any.tessel.app.appsRefreshStarted", OnAppsRefreshStartedEvent},
    {"tessel.app.PingRequest", OnPingRequest},
    {"tessel.app.UserContextDataRequest", UserContextDataRequest},
    {"showForcefulPrompt", showForcefulPrompt},
    {"FetchUserContextData", FetchUserContextData},
    {"GetActionsForId", GetActionsForId},
    {"GetWindowState", GetWindowState},
    {"IsWindowVisible", IsWindowVisible},
    {"IsOrrinVisible", IsOrrinVisible},
    {"OnRenderProcessTerminated", OnRenderProcessTerminated},
    {"isSelfUpdateAvailable", isSelfUpdateAvailable},
    {"ApplyStageRedirection", ApplyStageRedirection},
    {"RevertStageRedirection", RevertStageRedirection},
    {"LaunchLumoTroubleShooter", LaunchLumoTroubleShooter},
    {"ShowUserProfilePic", ShowUserProfilePic},
    {"isAutoUpdatePrefOn", isAutoUpdatePrefOn},
    {"isSelfUpdateDisabled", isSelfUpdateDisabled},
    {"IsPanelMasked", IsPanelMasked},
    {"IsPanelHidden", IsPanelHidden},
    {"HostLoadComplete", BrowserLoadEvent},
    {"PanelsLoadComplete", BrowserLoadEvent},
    {"HostLoadError", BrowserLoadError},
    {"PanelsLoadError", BrowserLoadError},
    {"Init", Init},
    {"UpdateMachineDeviceToken", pendingFeature},
    {"HandleDevicePushNotificationStatus", pendingFeature},
    {"DeviceRegistered", pendingFeature},
    {"DeviceUnRegistered", DeviceUnRegistered},
    {"OnHeaderAlertClick", OnHeaderAlertClick},
    {"OnTopStatusBarInstallClicked", OnTopStatusBarInstallClicked},
    {"OnHeaderAlertLearnMore", OnHeaderAlertLearnMore},
    {"OnPri1InstallErrorCancel", OnPri1InstallErrorCancel},
    {"OnPri1RetryableErrorCancel", OnPri1RetryableErrorCancel},
    {"isYarrowDependencyComponent", isYarrowDependencyComponent},
    {"getPallotInstallerDetails", getPallotInstallerDetails},
    {"InitConfigResponse", BrowserLoadEvent},
    {"OrrinVisibilityChange", OrrinVisibilityChange},
    {"ForceCFU", ForceCFU},
    {"SendInitStats", pendingFeature},
    {"HandleDeepLinking", HandleDeepLinking},
    {"FetchNotificationFromPellam", FetchNotificationFromPellam},
    {"GetTollanProfileForClient", GetTollanProfileForClient},
});

}  // namespace

MessageHandler::MessageHandler() {
  for (const auto& [name, handler] : kRows) m_handlers.emplace(name, handler);
}

std::string MessageHandler::handle(const MessageObject& message) const {
  kLog.trace("handle ~> %s", message.message.c_str());
  const auto row = m_handlers.find(message.message);
  if (row == m_handlers.end()) return "MethodNotFoundError";
  return row->second(message);
}
