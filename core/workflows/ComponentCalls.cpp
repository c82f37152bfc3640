#include "core/workflows/ComponentCalls.h"

#include "apps/AppVersionManager.h"
#include "apps/HearthcoreCommonUtils.h"
#include "core/ApplicationContext.h"
#include "platform/logging/Log.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "signin/UserProfileData.h"

namespace workflowcalls {

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

// Notes each call that found no component yet, so that a run shows what it skipped.
void missing(const char* call) {
  kLog.trace("%s: not available yet", call);
}

}  // namespace

// PENDING: the sign-in state machine (states, workflows, callbacks, the token tick); until then nobody signs in.
void resetSignInStateMachine() {
  missing("SignInStateMachine::resetStateMachine");
}
void setWorkflowCompleteCallback(SignInWorkflow, WorkflowCompleteCallback) {
  missing("SignInStateMachine::setWorkflowCompleteCallback");
}
void handleSignInClientRequest(SignInWorkflow) {
  missing("SignInStateMachine::handleClientRequests");
}
int currentSignInState() {
  return 0;
}
int currentSignInErrorState() {
  return TOLLAN_ERROR_NONE;
}
int signInReason() {
  return 0;
}
int signOutReason() {
  return 0;
}
void setSignoutType(int) {
  missing("SignInStateMachine::setSignoutType");
}
void executeSignInErrorState(const std::string&) {
  missing("SignInStateMachine::executeErrorState");
}
void setSignInErrorState(int) {
  missing("SignInStateMachine::changeState");
}
void showTollanErrorDialog() {
  missing("SignInViewMediator::ShowTollanErrorDialog");
}
void periodicRefreshSignal(unsigned int) {
  missing("SignInStateMachine::periodicRefreshSignal");
}

ProfileFields profile() {
  ProfileFields fields;
  const UserProfileData* user = context().getUserProfile();
  fields.accessToken = user->getAccessToken();
  fields.userID = user->getUserID();
  // PENDING: display name, e-mail, GUID, account type, identity profile and found-token flag of UserProfileData.
  return fields;
}
void fetchOrgIDs() {
  missing("UserProfileData::fetchOrgIDs");
}
// PENDING: the identity extension's requests (PallotLibHelper).
bool getProxyCredentials(std::string&, std::string&) {
  return false;
}
void getDeviceDetails(bool) {
  missing("PallotLibHelper::getDeviceDetails");
}

// PENDING: the panel tree (PanelsBLManager): loading, command lines, broadcasts, votes and the sign-in fan-out.
void loadPanels() {
  missing("PanelsBLManager::loadPanels");
}
void sendCommandLineToCore() {
  context().sendMessageToCore("ProcessCommandLine", context().getCmdArgsXml(), true, false);
}
void sendCommandLineToPanels(const std::string&) {
  missing("PanelsBLManager::sendCommandLineToPanels");
}
void broadCastMessageToAllComponents(const std::string& name, const std::string& payload, bool isAsync) {
  context().sendMessageToCore(name, payload, isAsync, false);  // the host core first; the panels are missing
}
void broadCastMessageToPanels(const std::string&, const std::string&, bool) {
  missing("PanelsBLManager::broadCastMessageToPanels");
}
void signInComplete(bool, const std::string&, const std::string&) {
  missing("PanelsBLManager::signInComplete");
}
bool panelsShouldQuit() {
  return true;
}

// PENDING: the browser state machine (JSManager).
void onInitWorkflow() {
  missing("JSManager::onInitWorkflow");
}
void onProxyUpdateEvent(const std::string&, const std::string&) {
  missing("JSManager::onProxyUpdateEvent");
}
void onResetWorkflow() {
  missing("JSManager::onResetWorkflow");
}

// PENDING: ContainerUIClient::enableQuit; this is its one message.
void enableQuit() {
  context().sendAsyncMessageToContainerUI("EnableQuit", "<container/>", false);
}
// PENDING: ContainerClient::changeNotificationIcon with NotificationIconData.
void changeNotificationIcon(bool) {
  missing("ContainerClient::changeNotificationIcon");
}
// PENDING: ErrorDialogHandler::showAlertDialog and the scrim queue (ErrorDialogManager).
void showNoNetworkAlert() {
  missing("ErrorDialogHandler::showAlertDialog");
}
void showNextScrimOnUILaunch() {
  missing("ErrorDialogManager::showNextScrim");
}
void showScrimToUI() {
  missing("ErrorDialogManager::showScrimToUI");
}

// PENDING: UniversalSettingsMenuHandler::blQuit. Until the panels vote and unload, the least of the sequence runs: it
// runs once, stops the periodic work and tells the host process to quit.
bool blQuit(const std::string&) {
  ApplicationContext& self = context();
  if (self.m_quitting.exchange(true)) return false;
  self.m_run = false;
  self.stopPeriodicThread();
  self.sendMessageToProcessExe("Quit", "</Quit>", false, true);
  return true;
}
void uiQuit(const std::string&) {
  missing("UniversalSettingsMenuHandler::uiQuit");
}
void showProxyDialog(const std::string&) {
  missing("ShowProxyDialog handler");
}

// PENDING: the command-centre client, file-sync and companion handlers, broker client (command-centre issue).
void initCorvaneClient() {
  missing("CorvaneClient::init");
}
void corvaneLaunched() {
  missing("CorvaneClient::launched");
}
void corvaneSignedIn(const ProfileFields&, const std::string&, const std::string&) {
  missing("CorvaneClient::signedIn");
}
void sendMessageToZolm(const std::string&, const std::string&) {
  missing("CorvaneClient::sendMessageToZolm");
}
bool isTidewellInstalled() {
  return false;
}
void handleSignInForTidewell() {
  missing("TidewellHandler::handleSignInForTidewell");
}
void registerTidewellLifecycle() {
  missing("TidewellHandler::registerTidewellLifecycle");
}
void unregisterTidewellLifecycle() {
  missing("TidewellHandler::unregisterTidewellLifefcycle");
}
bool isPeltoInstalled() {
  return false;
}
void registerPeltoForLifecycleMgmt() {
  missing("PeltoHandler::registerPeltoForLifecycleMgmt");
}
bool isAppRunningEx(const std::string&) {
  return true;
}
bool launchAppEx(const std::string&) {
  return false;
}

void sendApplicationInfo(bool async) {
  context().getAppVersionManager().sendApplicationInfo(async);
}
bool isStarloomRunning() {
  return norvu::Hearthcore::HearthcoreCommonUtils::isStarloomRunning();
}
bool launchStarloom(const std::vector<std::string>& arguments, bool waitForUILaunch) {
  return norvu::Hearthcore::HearthcoreCommonUtils::launchStarloom(arguments, waitForUILaunch, {});
}
// PENDING: deep links (apps issue).
void deepLinkHandleUILaunch(const std::string&) {
  missing("DeepLinkManager::handleUILaunch");
}

// PENDING: feature data, user context and the web-activity client (services issue).
void dispatchTarnbyData(const std::string&) {
  missing("TarnbyDataHandler::dispatchTarnbyData");
}
void refreshComponentUIState() {
  missing("LumoComponentManager::refreshUIState");
}
bool handleUserContextData() {
  missing("handleUserContextData");
  return false;
}
bool parseReleaseFeatures(const std::string&, int) {
  return true;
}
void fetchMarketingContext(const std::string&, std::string&, std::string&) {
  missing("UserContextDataHandler::fetchMarketingContextData");
}
void disconnectVantle() {
  missing("VantleClientManager::disconnect");
}
// PENDING: ElevationManagerClient's requests.
std::string launchStarloomHelper() {
  missing("ElevationManagerClient::launchStarloomHelper");
  return "";
}
std::string createElevatedProcess(const std::string&, const std::vector<std::string>&) {
  missing("ElevationManagerClient::CreateElevatedProcess");
  return "";
}

// PENDING: the self-update machine (self-update issue); idle until then.
int selfUpdateState() {
  return context().getSelfUpdateStateMachineObj()->getCurrentSelfUpdateState();
}
SelfUpdateFlags selfUpdateFlags() {
  return {};
}
void setFerranMode(bool) {
  missing("SelfUpdateStateMachine::m_ferranMode");
}
void clearWaitingForUILaunch() {}
void clearPendingCheckOnUILaunch() {}
void launchSelfUpdateWorkflow(bool) {
  context().m_selfUpdateChecked = false;  // the launch clears the owed check
  missing("SelfUpdateStateMachine::launchSelfUpdateWorkflow");
}
void resumeSelfUpdateWorkflow() {
  missing("SelfUpdateStateMachine::resumeSelfUpdateWorkFlow");
}
void populateDataAndShowUpdateScreen() {
  missing("SelfUpdateStateMachine::populateDataAndShowUpdateScreen");
}
void handleSelfUpdateQuitWorkflow() {
  missing("SelfUpdateStateMachine::handleQuitWorkflow");
}
int downloadVersionXml() {
  return 1;
}
void showUpdateAvailableTrayNotification() {
  missing("SelfUpdateStateMachine::showUpdateAvailableTrayNotification");
}

}  // namespace workflowcalls
