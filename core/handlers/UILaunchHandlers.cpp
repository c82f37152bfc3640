#include "core/handlers/UILaunchHandlers.h"

#include <map>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/HostBridgeFunctions.h"
#include "core/MessageObject.h"
#include "core/workflows/ComponentCalls.h"
#include "core/workflows/SignInCompletion.h"
#include "os/Clock.h"
#include "platform/logging/Log.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

constexpr int kLaunchStepPolls = 199;
constexpr int kCheckWaits = 5;
constexpr int kReleaseFeatureWaitMs = 6000;
constexpr auto kRenderRestartPause = 2s;

/// For a signed-in user: lets a self-update that waits for the UI go on, and otherwise tells the UI that sign-in
/// is complete and hands it the user's data.
void bringSignedInUIUpToDate(ApplicationContext& self) {
  using namespace workflowcalls;
  const SelfUpdateFlags flags = selfUpdateFlags();
  if (flags.waitingForUILaunch) {
    clearWaitingForUILaunch();
    for (int poll = 1; poll <= kLaunchStepPolls && !selfUpdateFlags().uiLaunchStepDone; ++poll) {
      os::Clock::sleep(10ms);
    }
    resumeSelfUpdateWorkflow();
  } else if (flags.pendingCheckOnUILaunch) {
    parseReleaseFeatures("ui-launch-workflow", kReleaseFeatureWaitMs);
    clearPendingCheckOnUILaunch();
    launchSelfUpdateWorkflow(selfUpdateFlags().onLoadCheck);
  } else {
    const int state = selfUpdateState();
    if (state != SU_EXIT_STATE && state != SU_CHECK_FOR_UPDATE_STATE) populateDataAndShowUpdateScreen();
    if (selfUpdateState() == SU_UPDATE_RUNNING_STATE) self.sendAsyncMessageToContainerUI("SUUpdateSelected", "", false);
  }
  for (int wait = 1; wait <= kCheckWaits && selfUpdateState() == SU_CHECK_FOR_UPDATE_STATE; ++wait) {
    kLog.info("Inside UILaunchWorkflow | Wait for SU_CHECK_FOR_UPDATE_STATE to finish. WaitCount %d", wait);
    os::Clock::sleep(100ms);
  }
  if (selfUpdateState() != SU_EXIT_STATE) return;  // the self-update machine owns the UI

  self.sendAsyncMessageToContainerUI("SignInComplete", "", false);
  if (const std::string userContext = self.m_userContextXml.get(); !userContext.empty()) {
    self.sendAsyncMessageToContainerUI("UserContextData", userContext, false);
  }
  dispatchTarnbyData(self.m_tarnbyFeatureData.get());
  refreshComponentUIState();
}

/// With no access token: a full load starts sign-in; a load of the web layer alone shows where sign-in stands.
/// True when the signed-in steps are to run after all (a sign-in is already converting or storing tokens).
bool routeSignedOutUI(ApplicationContext& self, bool jsOnly) {
  using namespace workflowcalls;
  if (!jsOnly) return StartSignInWorkflow() == "false";
  const bool browserBased = self.m_adminDisabledFeatures.with([](const std::map<std::string, std::string>& features) {
    const auto found = features.find("browserbasedauthentication");
    return found != features.end() && found->second == "true";
  });
  if (browserBased && currentSignInState() != FETCHING_ACCESS_TOKEN) {
    setSignInErrorState(TOLLAN_GENERIC_ERROR_STATE);
    showTollanErrorDialog();
  } else if (currentSignInState() == WAITING_SIGNING_OUT_RESPONSE &&
             currentSignInErrorState() == TOLLAN_GENERIC_ERROR_STATE) {
    showTollanErrorDialog();
  }
  return false;
}

}  // namespace

std::string UILaunchWorkflow(const MessageObject& message) {
  using namespace workflowcalls;
  ApplicationContext& self = *ApplicationContext::GetInstance();
  kLog.info("Inside: UILaunchWorkflow");
  const bool jsOnly = XmlReader(message.xmlData).find("//isJSOnlyLoadComplete") == "true";
  if (self.m_forceQuit) {
    kLog.info("Inside UILaunchWorkflow | Ignoring workflow as Quit is already initiated");
    return "Quit";
  }
  std::string user;
  std::string password;
  self.getProxyCrendentials(user, password);
  if (!user.empty() || !password.empty()) {
    // The password travels only here: the message goes out unlogged.
    MessageObject credentials;
    credentials.targetID = "YarrowContainer_Native";
    credentials.targetVersion = "1.0";
    credentials.message = "SetProxyCredentials";
    credentials.xmlData = XmlBuilder("data").add("user", user).add("password", password).str();
    credentials.enableLog = false;
    self.getExternalGateway()->sendAsyncMessageToApplet(credentials);
  }
  sendApplicationInfo(true);  // the UI launch does not wait for the versions
  self.m_uiLaunched = true;

  const bool signedIn = !profile().accessToken.empty() || routeSignedOutUI(self, jsOnly);
  if (signedIn) bringSignedInUIUpToDate(self);

  showNextScrimOnUILaunch();
  const int errorState = currentSignInErrorState();
  if (errorState == TOLLAN_PROXY_ERROR_STATE) {
    showProxyDialog(message);
  } else if (!(errorState == TOLLAN_ERROR_NONE && IsConnectedToInternet())) {
    showScrimToUI();
  }
  deepLinkHandleUILaunch(message.xmlData);
  self.resetBackoffDataMap();
  return "";
}

std::string LaunchUIIfNotRunning(const MessageObject& message) {
  kLog.info("Inside LaunchUIIfNotRunning");
  if (workflowcalls::isStarloomRunning()) return "true";
  std::vector<std::string> arguments;
  const XmlReader payload(message.xmlData);
  for (const auto& [name, value] : payload.childTexts()) arguments.push_back("--" + name + "=" + value);
  workflowcalls::launchStarloom(arguments, true);
  return "false";
}

std::string IsUIInstanceRunning(const MessageObject& /*message*/) {
  kLog.info("Inside IsUIInstanceRunning");
  return workflowcalls::isStarloomRunning() ? "true" : "false";
}

std::string UIQuitWorkflow(const MessageObject& /*message*/) {
  kLog.info("Inside: UIQuitWorkflow");
  workflowcalls::handleSelfUpdateQuitWorkflow();
  return "";
}

std::string BroadCastLaunchEvent(const MessageObject& message) {
  kLog.trace("LaodTimeLogs: BroadCastLaunchEvent");
  ApplicationContext::GetInstance()->setCmdArgsXml(message.xmlData);
  workflowcalls::corvaneLaunched();
  return "";
}

std::string OnRenderProcessTerminated(const MessageObject& message) {
  using namespace workflowcalls;
  kLog.info("Inside: OnRenderProcessTerminated");
  if (currentSignInState() != SIGNED_IN_STATE) StartSignInWorkflow();
  broadCastMessageToPanels(message.message, message.xmlData, true);
  if (isSelfUpdateEnabled(false)) {
    os::Clock::sleep(kRenderRestartPause);
    launchSelfUpdateWorkflow(true);
  }
  onResetWorkflow();
  return "true";
}

std::string Init(const MessageObject& message) {
  kLog.info("Inside Init");
  std::string body = message.xmlData;
  TamselUtils::XMLParser parser;
  TamselUtils::XMLNodeHandle root = nullptr;
  if (parser.initWithXMLString(message.xmlData) && parser.getRootNode(&root)) {
    parser.addChildToNode("uiInstanceID", message.sourceInstanceID, root);
    parser.getXMLString(body);
  }
  workflowcalls::broadCastMessageToPanels(message.message, body, true);
  return "true";
}
