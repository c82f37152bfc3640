#pragma once

#include <string>
#include <vector>

#include "signin/SignInStateMachine.h"

class MessageObject;

// The calls that the start-up, sign-in, load and quit workflows make into the UI, sign-in, command-centre, apps and
// self-update components, in one place. Each forwards to its component.
namespace workflowcalls {

// The sign-in state machine's numbers.
using SignInWorkflow = SignInStateMachine::SignInWorkflow;
inline constexpr SignInWorkflow SIGN_IN_WORKFLOW = SignInStateMachine::SIGN_IN_WORKFLOW;
inline constexpr SignInWorkflow AUTHORISE_USER_WORKFLOW = SignInStateMachine::AUTHORISE_USER_WORKFLOW;
inline constexpr SignInWorkflow SIGN_OUT_WORKFLOW = SignInStateMachine::SIGN_OUT_WORKFLOW;
inline constexpr int STORING_DEVICE_TOKEN = SignInStateMachine::STORING_DEVICE_TOKEN;
inline constexpr int FETCHING_ACCESS_TOKEN = SignInStateMachine::FETCHING_ACCESS_TOKEN;
inline constexpr int WAITING_SIGNING_OUT_RESPONSE = SignInStateMachine::WAITING_SIGNING_OUT_RESPONSE;
inline constexpr int SIGNED_IN_STATE = SignInStateMachine::SIGNED_IN_STATE;
inline constexpr int TOLLAN_PROXY_ERROR_STATE = SignInStateMachine::TOLLAN_PROXY_ERROR_STATE;
inline constexpr int TOLLAN_GENERIC_ERROR_STATE = SignInStateMachine::TOLLAN_GENERIC_ERROR_STATE;
inline constexpr int TOLLAN_ERROR_NONE = SignInStateMachine::TOLLAN_ERROR_NONE;

using WorkflowCompleteCallback = SignInStateMachine::WorkflowCompleteCallback;

void resetSignInStateMachine();
void setWorkflowCompleteCallback(SignInWorkflow workflow, WorkflowCompleteCallback callback);
void handleSignInClientRequest(SignInWorkflow workflow);
int currentSignInState();
int currentSignInErrorState();
int signInReason();
int signOutReason();
void setSignoutType(int reason);
void executeSignInErrorState(const std::string& response);
/// Only the error state changes.
void setSignInErrorState(int errorState);
void showTollanErrorDialog();
void periodicRefreshSignal(unsigned int periodSeconds);

// The profile of the signed-in user.
struct ProfileFields {
  std::string displayName, email, userID, userGuid, accessToken, accountType, identityProfile;
  bool foundToken = false;
};
ProfileFields profile();
void fetchOrgIDs();
bool getProxyCredentials(std::string& user, std::string& password);
void getDeviceDetails(bool force);

// Panels and the web view.
void loadPanels();
void sendCommandLineToCore();
void sendCommandLineToPanels(const std::string& commandLineXml);
void broadCastMessageToAllComponents(const std::string& name, const std::string& payload, bool isAsync);
void broadCastMessageToPanels(const std::string& name, const std::string& payload, bool isAsync);
void signInComplete(bool foundToken, const std::string& proxyUser, const std::string& proxyPassword);
/// True when no panel reports activity.
bool panelsShouldQuit();
void onInitWorkflow();
void onProxyUpdateEvent(const std::string& user, const std::string& password);
void onResetWorkflow();
void enableQuit();
void changeNotificationIcon(bool offline);
void showNoNetworkAlert();
void showNextScrimOnUILaunch();
void showScrimToUI();
/// The quit sequence; false when the panels refused or a quit is already under way.
bool blQuit(const std::string& quitRequestXml);
void uiQuit(const std::string& quitBodyXml);
/// Runs the "ShowProxyDialog" handler with this message, so that the dialog knows who asked for it.
void showProxyDialog(const MessageObject& message);

// Services, command centre, apps and self-update.
void initCorvaneClient();
void corvaneLaunched();
void corvaneSignedIn(const ProfileFields& user, const std::string& proxyUser, const std::string& proxyPassword);
void sendMessageToZolm(const std::string& name, const std::string& payload);
bool isTidewellInstalled();
void handleSignInForTidewell();
void registerTidewellLifecycle();
void unregisterTidewellLifecycle();
/// Forgets that the file-sync process reported its start-up.
void resetTidewellStartUpParams();
/// Whether the current user runs the file-sync process.
bool isTidewellProcessRunning();
/// The pings that the file-sync process has missed; zeroed when `reset`.
int tidewellPingMissCount(bool reset);
/// Registers the file-sync process with the watchdog, launching it unless it has started; the launch status.
int registerTidewellLifecycleWithStatus();
/// Asks the file-sync process to quit ("update" or "quit") and waits for it; with `kill` it is killed after the wait.
void terminateTidewellApplication(bool kill, bool forUpdate);
bool isPeltoInstalled();
void registerPeltoForLifecycleMgmt();
/// Stops the watchdog's pings of the companion process.
void unregisterPeltoLifecycle();
/// Ends the companion process without starting it again.
void terminatePeltoApplication();
bool isAppRunningEx(const std::string& specifier);
bool launchAppEx(const std::string& specifier);
/// Reports the installed versions; unless `async`, returns once they are sent.
void sendApplicationInfo(bool async);
bool isStarloomRunning();
bool launchStarloom(const std::vector<std::string>& arguments, bool waitForUILaunch);
void deepLinkHandleUILaunch(const std::string& payload);
void dispatchTarnbyData(const std::string& xml);
void refreshComponentUIState();
bool handleUserContextData();
bool parseReleaseFeatures(const std::string& source, int timeoutMs);
void fetchMarketingContext(const std::string& accessToken, std::string& errorType, std::string& errorCode);
void disconnectVantle();
std::string launchStarloomHelper();
std::string createElevatedProcess(const std::string& path, const std::vector<std::string>& arguments);

// Self-update states, the machine's own numbers.
inline constexpr int SU_EXIT_STATE = 0;
inline constexpr int SU_CHECK_FOR_UPDATE_STATE = 1;
inline constexpr int SU_UPDATE_AVAILABLE_STATE = 2;
inline constexpr int SU_WAIT_FOR_USER_STATE = 6;
inline constexpr int SU_RETRIABLE_UPDATE_SCREEN_STATE = 7;
inline constexpr int SU_UPDATE_RUNNING_STATE = 9;

struct SelfUpdateFlags {
  bool ferranMode = false, waitingForUILaunch = false, uiLaunchStepDone = false, pendingCheckOnUILaunch = false,
       updateScreenDisplayInitiated = false, onLoadCheck = false;
};
int selfUpdateState();
SelfUpdateFlags selfUpdateFlags();
void setFerranMode(bool on);
void clearWaitingForUILaunch();
void clearPendingCheckOnUILaunch();
void launchSelfUpdateWorkflow(bool onLoadCheck);
void resumeSelfUpdateWorkflow();
void populateDataAndShowUpdateScreen();
void handleSelfUpdateQuitWorkflow();
int downloadVersionXml();
void showUpdateAvailableTrayNotification();

}  // namespace workflowcalls
