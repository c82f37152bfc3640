#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/SignedInHost.h"
#include "tests/e2e/ThreadCount.h"

using standins::HostMessage;
using standins::HostReply;

namespace {

// Every name that the library answers, written out here rather than read from its table, so that a row renamed or
// dropped there is answered "MethodNotFoundError" here.
constexpr std::array kMessageNames = std::to_array<const char*>({
    "onSelfUpdateReleaseNotesClicked",
    "BroadCastLaunchEvent",
    "BeginWorkflow",
    "RelaunchWorkflow",
    "ShowStatusBar",
    "HideStatusBar",
    "GetPanelMenuList",
    "UpdateDock",
    "PinNavigationTab",
    "ResetPanelsNotificationIconState",
    "ChangeNotificationIcon",
    "ShowAlert",
    "ShowAlertWithList",
    "ContainerMenuItemClicked",
    "handleOSClick",
    "getDataforService",
    "fetchDovanData",
    "refreshTarnbyData",
    "GetUserProfileXml",
    "GetHiddenPanelListXml",
    "RefreshUserProfile",
    "OpenTollanJumpURL",
    "LaunchTollanJumpURL",
    "OpenURL",
    "ShowTrayNotification",
    "AddOnShowPromptDialogResponseToCoreExt",
    "EnableSignOut",
    "DisableSignOut",
    "EnableMainWindowToHide",
    "DisableMainWindowToHide",
    "EnableQuit",
    "DisableQuit",
    "DoSelfUpdate",
    "RestartTidewell",
    "CanQuitNow",
    "SUNoNetworkErrorRetry",
    "SUNoNetworkErrorRetryCancel",
    "ShowUpdateDialog",
    "ShowContainerWindow",
    "ShowTab",
    "ShowTabSilently",
    "switchTabAndLaunchBromIfNotRunning",
    "SwitchTabResponse",
    "ShowInstallAppPromptAck",
    "ShowInstallAppPromptResponse",
    "OpenDocumentDeepLinkWorkflowAction",
    "OnUpdateConfirmation",
    "HandleOpenURL",
    "UILaunchWorkflow",
    "UIQuitWorkflow",
    "OnUpdateConfirmationCancel",
    "BroadCastMessageToAllPanels",
    "FetchUserContextFromServer",
    "LaunchUIIfNotRunning",
    "IsUIInstanceRunning",
    "RelaunchConfirmationDone",
    "PALLOTW_RESPONSE_MSG",
    "OnSwitchToTollanScreen",
    "DunmoreBrowserCallback",
    "onInstallSelfUpdateClick",
    "onCancelClickDuringSelfUpdate",
    "onRetryClickDuringSelfUpdateError",
    "onSelfUpdateServiceResponse",
    "onCancelClickDuringSelfUpdateError",
    "onSelfUpdatePreferenceCheckBoxClick",
    "updateSelfUpdateCheckBoxEnum",
    "ClearPrefCache",
    "TollanNetworkErrorAlertRetry",
    "TollanErrorRetry",
    "TollanHttpErrorAlertRetry",
    "TollanHttpErrorAlertRetryCancel",
    "TollanErrorRetryCancel",
    "ErrorDialogAcceptClick",
    "ErrorDialogCancelClick",
    "showNextScrim",
    "isAnyScrimShown",
    "SetAnalyticsData",
    "SignOut",
    "Quit",
    "GetNetworkPreferences",
    "SaveNetworkPrefs",
    "ShowProxyDialog",
    "ProxyDataBroadcast",
    "ProxyScrimHiddenBroadcast",
    "ProxyInputCancelled",
    "GetApplicationVersion",
    "GetProxyCredentials",
    "GetConfigParams",
    "IsOfflineMode",
    "ShowNoNetworkScrim",
    "ForceQuit",
    "ShowingCorruptionDialog",
    "SendRepairAnalytics",
    "IsMenuItemWithContextEnabled",
    "selfUpdatedNotificationRequestToContainer",
    "isRunningAfterUpdate",
    "getTollanClientID",
    "GetTollanEnv",
    "SignInWorkflowResponse",
    "SendMsgtoNotificationCenter",
    "RemoveNotificationFromNotificationCenter",
    "SendAnalyticsForBrom",
    "SendAnalyticsFromJS",
    "FetchDefaultPanel",
    "UploadDataToQuell",
    "isQuellServiceEnabled",
    "isSelfServiceInstallEnabled",
    "OnSessionChange",
    "StartDunmoreWorkflow",
    "FreezePanels",
    "AddOnPromptDialogRequestNotification",
    "tessel.in.request.GetFeatureDataByID",
    "tessel.in.request.GetFeatureDataByDomain",
    "sync.out.broadcast.app.startedup",
    "sync.out.response.auth.revoke",
    "sync.out.broadcast.app.shuttingdown",
    "sync.out.broadcast.auth.failed",
    "sync.out.response.app.shutdown",
    "tessel.app.NetworkPreferencesResponse",
    "tessel.app.UpdateNetworkPreferencesResponse",
    "sync.out.response.app.ping",
    "tessel.app.PingResponse",
    "peltoprocess.out.response.app.ping",
    "peltoprocess.Initialized",
    "tessel.app.ShowInfoNotificationRequest",
    "tessel.app.ShowErrorNotificationRequest",
    "tessel.app.GetConfigParamRequest",
    "tessel.app.ModalStarted",
    "tessel.app.ModalFinished",
    "sendNotificationResponse",
    "sendExternalNotificationResponse",
    "tessel.app.ProxySettingsRequest",
    "sendUpdateNotificationResponse",
    "tessel.app.PromptProxySettingsRequest",
    "tessel.app.ShowNotificationRequest",
    "ProcessCommandLine",
    "DunmoreBrowserRestarted",
    "tessel.app.ViewInWebBrowser",
    "sync.out.broadcast.app.needsupdate",
    "tessel.app.SelfUpdateCheckCommand",
    "tessel.app.SelfUpdateCommandNotificationData",
    "tessel.app.ForceSelfUpdateCommandNotificationData",
    "tessel.app.FeatureCheckCommand",
    "tessel.app.FeatureCommandNotificationData",
    "tessel.app.SignOutCommand",
    "tessel.app.SignOutCommandNotificationData",
    "tessel.app.deepLink.request",
    "tessel.app.switchPanelRequest",
    "tessel.files.testReleaseNotes",
    "tessel.app.GetTollanJumpUrlRequest",
    "tessel.app.OpenTollanJumpUrlRequest",
    "tessel.app.sendAnalyticsRequest",
    "any.tessel.app.AppsUILoaded",
    "any.tessel.app.AppsUpdateStatus",
    "any.tessel.app.AutoInstallAppsStatus",
    "any.tessel.app.ProductDeploymentEvent",
    "any.tessel.app.appsRefreshStarted",
    "tessel.app.PingRequest",
    "tessel.app.UserContextDataRequest",
    "showForcefulPrompt",
    "FetchUserContextData",
    "GetActionsForId",
    "GetWindowState",
    "IsWindowVisible",
    "IsOrrinVisible",
    "OnRenderProcessTerminated",
    "isSelfUpdateAvailable",
    "ApplyStageRedirection",
    "RevertStageRedirection",
    "LaunchLumoTroubleShooter",
    "ShowUserProfilePic",
    "isAutoUpdatePrefOn",
    "isSelfUpdateDisabled",
    "IsPanelMasked",
    "IsPanelHidden",
    "HostLoadComplete",
    "PanelsLoadComplete",
    "HostLoadError",
    "PanelsLoadError",
    "Init",
    "UpdateMachineDeviceToken",
    "HandleDevicePushNotificationStatus",
    "DeviceRegistered",
    "DeviceUnRegistered",
    "OnHeaderAlertClick",
    "OnTopStatusBarInstallClicked",
    "OnHeaderAlertLearnMore",
    "OnPri1InstallErrorCancel",
    "OnPri1RetryableErrorCancel",
    "isYarrowDependencyComponent",
    "getPallotInstallerDetails",
    "InitConfigResponse",
    "OrrinVisibilityChange",
    "ForceCFU",
    "SendInitStats",
    "HandleDeepLinking",
    "FetchNotificationFromPellam",
    "GetTollanProfileForClient",
});

// These end the day, signing out or quitting: they go last, so that every other name meets the state under test.
constexpr std::array kEndingNames = std::to_array<const char*>({
    "SignOut",
    "tessel.app.SignOutCommand",
    "tessel.app.SignOutCommandNotificationData",
    "sync.out.response.auth.revoke",
    "RelaunchConfirmationDone",
    "OnUpdateConfirmation",
    "OnUpdateConfirmationCancel",
    "ApplyStageRedirection",
    "RevertStageRedirection",
    "UIQuitWorkflow",
    "Quit",
    "ForceQuit",
});

struct Payload {
  const char* kind;
  std::string text;
};

const std::vector<Payload>& payloads() {
  static const std::vector<Payload> all{
      {"Empty", ""},
      {"NotXml", "<<this is & not <xml"},
      {"WronglyShaped",
       "<response><data><appID><appID/></appID><count>-99999999999999999999</count><url>::</url>"
       "<tabId>../../..</tabId><id/><id/></data><canQuit>maybe</canQuit></response>"},
      {"OneMiB", "<data><value>" + std::string(1 << 20, 'x') + "</value></data>"},
  };
  return all;
}

/// The names in the order sent: the table's, with the ones that end the day moved to the end.
std::vector<std::string> sendingOrder() {
  std::vector<std::string> order(kMessageNames.begin(), kMessageNames.end());
  std::stable_partition(order.begin(), order.end(), [](const std::string& name) {
    return std::find(kEndingNames.begin(), kEndingNames.end(), name) == kEndingNames.end();
  });
  return order;
}

/// Signed in or not, and the payload that every name is sent with.
class MessageTableFuzzTest : public SignedInHostTest,
                             public testing::WithParamInterface<std::tuple<bool, std::size_t>> {
protected:
  MessageTableFuzzTest() {
    // Nothing that a payload names is opened on this machine.
    const std::string opener = sandbox.writeFile("usr/local/bin/opener", "#!/bin/sh\nexit 0\n");
    ::chmod(opener.c_str(), 0755);
    sandbox.setSetting("opener", opener);
  }

  /// Sends every name with the payload: each gets an allocated reply, the user stays as signed in or out as before
  /// until the names that end the day, and the library then finalises promptly and leaves no thread behind.
  void sendEverything(bool signedIn, const Payload& payload) {
    constexpr auto kSlowest = 15s;  // a bounded wait of a handler ends long before, at the test's clock speed
    bool endReached = false;
    for (const std::string& name : sendingOrder()) {
      if (std::find(kEndingNames.begin(), kEndingNames.end(), name) != kEndingNames.end() && !endReached) {
        endReached = true;
        // A token that a message declared spent is renewed meanwhile, unless a message asked for a sign-out that
        // the settings hold back: a renewal under way then answers nobody.
        EXPECT_TRUE(eventually([&] {
          return host.send(HostMessage::toLibrary("GetUserProfileXml")).text.empty() != signedIn ||
                 (signedIn && host.logged("CurrentSignInState - WAITING_SIGN_OUT_ENABLE"));
        })) << "signed in: "
            << signedIn;
      }
      const auto start = std::chrono::steady_clock::now();
      const HostReply reply = host.send(HostMessage::toLibrary(name, payload.text));
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_FALSE(reply.isNull) << name;
      EXPECT_FALSE(reply.constant) << name;
      EXPECT_TRUE(reply.released) << name;
      EXPECT_NE(reply.text, "MethodNotFoundError") << name;
      EXPECT_LT(took, kSlowest) << name;
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(host.finalize(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kSlowest);
    EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before";
  }

  const int threadsBefore = threadCount();
};

TEST_P(MessageTableFuzzTest, EveryNameAnswers) {
  const auto& [signedIn, payload] = GetParam();
  ASSERT_EQ(kMessageNames.size(), 198U);
  if (signedIn) {
    signIn();
  } else {
    ASSERT_EQ(host.initialize(), 0);
    host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
    ASSERT_TRUE(host.waitForMessage("EnableQuit", 20s));
  }
  sendEverything(signedIn, payloads().at(payload));
}

INSTANTIATE_TEST_SUITE_P(SignedOutAndIn, MessageTableFuzzTest,
                         testing::Combine(testing::Bool(), testing::Range<std::size_t>(0, 4)), [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "SignedIn" : "SignedOut") +
                                  payloads().at(std::get<1>(info.param)).kind;
                         });

}  // namespace
