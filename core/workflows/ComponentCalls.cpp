#include "core/workflows/ComponentCalls.h"

#include "apps/AppVersionManager.h"
#include "apps/HearthcoreCommonUtils.h"
#include "apps/deeplinks/DeepLinkManager.h"
#include "commandcentre/CmdCntrClient.h"
#include "commandcentre/CorvaneClient.h"
#include "commandcentre/ElevationManagerClient.h"
#include "commandcentre/LumoComponentManager.h"
#include "commandcentre/PeltoHandler.h"
#include "commandcentre/ProcessManager.h"
#include "commandcentre/TidewellHandler.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/handlers/NetworkHandlers.h"
#include "core/handlers/SelfUpdateHandlers.h"
#include "core/handlers/ServiceDataHandlers.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/TarnbyDataHandler.h"
#include "services/UserContextDataHandler.h"
#include "services/VantleClientManager.h"
#include "signin/PallotLibHelper.h"
#include "signin/SignInStateMachine.h"
#include "signin/SignInViewMediator.h"
#include "signin/UserProfileData.h"
#include "ui/AlertData.h"
#include "ui/ContainerClient.h"
#include "ui/ContainerUIClient.h"
#include "ui/ErrorDialogHandler.h"
#include "ui/ErrorDialogManager.h"
#include "ui/JSManager.h"
#include "ui/NotificationIconData.h"
#include "ui/PanelsBLManager.h"
#include "ui/UniversalSettingsMenuHandler.h"

namespace workflowcalls {

namespace {

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

}  // namespace

namespace {
SignInStateMachine& machine() {
  return *context().getSignInStateMachineObj();
}
}  // namespace

void resetSignInStateMachine() {
  machine().resetStateMachine();
}
void setWorkflowCompleteCallback(SignInWorkflow workflow, WorkflowCompleteCallback callback) {
  machine().setWorkflowCompleteCallback(workflow, callback);
}
void handleSignInClientRequest(SignInWorkflow workflow) {
  machine().handleClientRequests(workflow);
}
int currentSignInState() {
  return machine().getCurrentSignInState();
}
int currentSignInErrorState() {
  return machine().getCurrentSignInErrorState();
}
int signInReason() {
  return machine().getSigninType();
}
int signOutReason() {
  return machine().getSignoutType();
}
void setSignoutType(int reason) {
  machine().setSignoutType(static_cast<SignInStateMachine::SignOutReason>(reason));
}
void executeSignInErrorState(const std::string& response) {
  machine().executeErrorState(response);
}
void setSignInErrorState(int errorState) {
  machine().changeState(SignInStateMachine::VOID_STATE, SignInStateMachine::VOID_WORKFLOW,
                        static_cast<SignInStateMachine::SignInErrorStates>(errorState));
}
void showTollanErrorDialog() {
  machine().getSignInViewMediator()->ShowTollanErrorDialog();
}
void periodicRefreshSignal(unsigned int period) {
  machine().periodicRefreshSignal(period);
}

ProfileFields profile() {
  ProfileFields fields;
  UserProfileData* user = context().getUserProfile();
  fields.accessToken = user->getAccessToken();
  fields.userID = user->getUserID();
  fields.displayName = user->field(&UserProfileData::m_displayName);
  fields.email = user->field(&UserProfileData::m_email);
  fields.userGuid = user->field(&UserProfileData::m_userGuid);
  fields.accountType = user->field(&UserProfileData::m_accountType);
  fields.identityProfile = user->field(&UserProfileData::m_profileJson);
  fields.foundToken = user->m_foundToken;
  return fields;
}
void fetchOrgIDs() {
  context().getUserProfile()->fetchOrgIDs();
}
bool getProxyCredentials(std::string& user, std::string& password) {
  return context().getPallotLibHelperObj()->getProxyCredentials(user, password);
}
void getDeviceDetails(bool force) {
  context().getPallotLibHelperObj()->getDeviceDetails(context().getUserProfile(), force);
}

namespace {
PanelsBLManager& panels() {
  return *context().getPanelsBLManager();
}
}  // namespace

void loadPanels() {
  panels().loadPanels();
}
void sendCommandLineToCore() {
  panels().sendCommandLineToCore(context().getCmdArgsXml());
}
void sendCommandLineToPanels(const std::string& commandLineXml) {
  panels().sendCommandLineToPanels(commandLineXml);
}
void broadCastMessageToAllComponents(const std::string& name, const std::string& payload, bool isAsync) {
  panels().broadCastMessageToAllComponents(name, payload, isAsync);
}
void broadCastMessageToPanels(const std::string& name, const std::string& payload, bool isAsync) {
  panels().broadCastMessageToPanels(name, payload, isAsync);
}
void signInComplete(bool foundToken, const std::string& proxyUser, const std::string& proxyPassword) {
  panels().signInComplete(foundToken, proxyUser, proxyPassword);
}
bool panelsShouldQuit() {
  return panels().shouldQuit();
}

void onInitWorkflow() {
  context().getJSManager()->onInitWorkflow();
}
void onProxyUpdateEvent(const std::string& user, const std::string& password) {
  context().getJSManager()->onProxyUpdateEvent(user, password);
}
void onResetWorkflow() {
  context().getJSManager()->onResetWorkflow();
}

void enableQuit() {
  context().getUIClient()->enableQuit();
}

void changeNotificationIcon(bool offline) {
  ApplicationContext& self = context();
  // From and to the library itself: the host hands it back to the library's own icon handler.
  const ContainerClientInfo info{
      "ZetHearth_core", "1.0", self.getExternalGateway()->getAppletInstanceID(), "ZetHearth_core", "", "1.0", ""};
  ContainerClient client(info, self.getExternalGateway());
  NotificationIconData icon;
  icon.iconType = offline ? NotificationIconData::offline : NotificationIconData::normal;
  client.changeNotificationIcon(icon);
}

void showNoNetworkAlert() {
  AlertData alert;
  alert.visibilityState = AlertData::no_network;
  alert.showIcon = true;
  alert.iconType = AlertData::warn;
  alert.isModal = true;
  alert.isAutoRetry = true;
  context().getErrorDialogHandler()->showAlertDialog(alert);
}
void showNextScrimOnUILaunch() {
  ErrorDialogManager& scrims = *context().getErrorDialogManager();
  scrims.clearOrangeBarShown();
  scrims.showNextScrim(false, false);
}
void showScrimToUI() {
  context().getErrorDialogManager()->showScrimToUI();
}

bool blQuit(const std::string& quitRequestXml) {
  return context().getUniversalSettingsMenuHandler()->blQuit(quitRequestXml);
}
void uiQuit(const std::string& quitBodyXml) {
  context().getUniversalSettingsMenuHandler()->uiQuit(quitBodyXml);
}
void showProxyDialog(const MessageObject& message) {
  ShowProxyDialog(message);
}

void initCorvaneClient() {
  context().getCorvaneClient()->init();
}
void corvaneLaunched() {
  context().getCorvaneClient()->launched();
}
void corvaneSignedIn(const ProfileFields& user, const std::string& proxyUser, const std::string& proxyPassword) {
  context().getCorvaneClient()->signedIn(user.displayName, user.email, user.userID, user.accessToken,
                                         user.identityProfile, proxyUser, proxyPassword);
}
void sendMessageToZolm(const std::string& name, const std::string& payload) {
  context().getCorvaneClient()->sendMessageToZolm(name, payload);
}
bool isAppRunningEx(const std::string& specifier) {
  return context().getCmdCntrClient()->isAppRunningEx(specifier);
}
bool launchAppEx(const std::string& specifier) {
  return context().getCmdCntrClient()->launchAppEx(specifier, false, "", true);
}

// The file-sync and companion handlers.
bool isTidewellInstalled() {
  return context().getTidewellHandler()->isTidewellInstalled();
}
void handleSignInForTidewell() {
  context().getTidewellHandler()->handleSignInForTidewell();
}
void registerTidewellLifecycle() {
  int status = 0;
  context().getTidewellHandler()->registerTidewellLifecycle(status);
}
void unregisterTidewellLifecycle() {
  context().getTidewellHandler()->unregisterTidewellLifefcycle();
}
void resetTidewellStartUpParams() {
  context().getTidewellHandler()->resetTidewellStartUpParams();
}
void terminateTidewellApplication(bool kill, bool forUpdate) {
  context().getTidewellHandler()->terminateTidewellApplication(kill, forUpdate);
}
bool isTidewellProcessRunning() {
  return context().getTidewellHandler()->isTidewellProcessRunning();
}
int tidewellPingMissCount(bool reset) {
  return static_cast<int>(context().getTidewellHandler()->getPingMissCount(reset));
}
int registerTidewellLifecycleWithStatus() {
  int status = 0;
  context().getTidewellHandler()->registerTidewellLifecycle(status);
  return status;
}
bool isPeltoInstalled() {
  return context().getPeltoHandler()->isPeltoProcessInstalled();
}
void registerPeltoForLifecycleMgmt() {
  context().getPeltoHandler()->registerPeltoForLifecycleMgmt();
}
void unregisterPeltoLifecycle() {
  ProcessManager::GetInstance()->unregisterProcess(COMPANION_PROCESS_PING);
}
void terminatePeltoApplication() {
  context().getPeltoHandler()->_terminateApplication();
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
void deepLinkHandleUILaunch(const std::string& payload) {
  context().getDeepLinkManager()->handleUILaunch(payload);
}

void dispatchTarnbyData(const std::string& xml) {
  TarnbyDataHandler::dispatchTarnbyData(xml, true);
}
void refreshComponentUIState() {
  context().getComponentManager().refreshUIState(false, true, "");
}
bool handleUserContextData() {
  return ::handleUserContextData();
}
bool parseReleaseFeatures(const std::string& source, int timeoutMs) {
  return context().parseReleaseFeatures(source, timeoutMs);
}
void fetchMarketingContext(const std::string& /*accessToken*/, std::string& errorType, std::string& errorCode) {
  UserContextDataHandler handler;
  handler.init({{"clientID", "orrin_desktop"},
                {"producerId", "lumoui_mktg"},
                {"context-key", context().getUserProfile()->getUserID()}});
  handler.fetchMarketingContextData();
  handler.getLastError(errorType, errorCode);
}
void disconnectVantle() {
  context().getVantleClientManagerObj()->disconnect(VantleClientManager::NO_WORKFLOW);
}
std::string launchStarloomHelper() {
  return context().getElevationManagerClient()->launchStarloomHelper(true, "");
}
std::string createElevatedProcess(const std::string& path, const std::vector<std::string>& arguments) {
  return context().getElevationManagerClient()->CreateElevatedProcess(path, arguments, false, true, "");
}

// The self-update machine.
namespace {

SelfUpdateStateMachine& selfUpdate() {
  return *context().getSelfUpdateStateMachineObj();
}

}  // namespace

int selfUpdateState() {
  return selfUpdate().getCurrentSelfUpdateState();
}
SelfUpdateFlags selfUpdateFlags() {
  SelfUpdateStateMachine& machine = selfUpdate();
  return {machine.m_skipOnLoadCheckOnce,
          machine.m_hasLaunchedUI,
          machine.m_isUILaunchStepDone,
          machine.m_isUpdateDeferred,
          machine.getUpdateScreenDisplayInitiatedFlag(),
          machine.getOnLoadSelfUpdateCheck()};
}
void setFerranMode(bool on) {
  selfUpdate().m_skipOnLoadCheckOnce = on;
}
void clearWaitingForUILaunch() {
  selfUpdate().m_hasLaunchedUI = false;
}
void clearPendingCheckOnUILaunch() {
  SelfUpdateStateMachine& machine = selfUpdate();
  machine.m_isUpdateDeferred = false;
  machine.m_isTrayNotificationAllowed = false;
}
void launchSelfUpdateWorkflow(bool onLoadCheck) {
  selfUpdate().launchSelfUpdateWorkflow(getInstallerManagerPath(), onLoadCheck);
}
void resumeSelfUpdateWorkflow() {
  selfUpdate().resumeSelfUpdateWorkFlow(SU_EVENT_NONE, "");
}
void populateDataAndShowUpdateScreen() {
  selfUpdate().populateDataAndShowUpdateScreen();
}
void handleSelfUpdateQuitWorkflow() {
  selfUpdate().handleQuitWorkflow();
}
int downloadVersionXml() {
  return selfUpdate().downloadVersionXml();
}
void showUpdateAvailableTrayNotification() {
  selfUpdate().showUpdateAvailableTrayNotification();
}

}  // namespace workflowcalls
