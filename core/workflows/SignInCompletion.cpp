#include "core/workflows/SignInCompletion.h"

#include <map>

#include "core/ApplicationContext.h"
#include "core/CounterUtil.h"
#include "core/HostBridgeFunctions.h"
#include "core/workflows/LoadWorkflow.h"
#include "core/workflows/PeriodicRefresh.h"
#include "core/workflows/SignOutWorkflow.h"
#include "include/hearthcore.h"
#include "platform/logging/Log.h"
#include "services/AnalyicsClient.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr int kReleaseFeatureWaitMs = 20000;

std::string signInReasonText(int reason) {
  switch (reason) {
    case 0: return "User_Click_Signin";
    case 1: return "Product_Signin";
    default: return "";
  }
}

/// Proxy credentials stored by the identity extension, taken into the context and the web UI.
void refreshStoredProxyCredentials(ApplicationContext& self, const char* where) {
  std::string user;
  std::string password;
  const bool available = workflowcalls::getProxyCredentials(user, password);
  self.m_proxyCredentialsAvailable = available;
  kLog.info("getProxyCredentials in %s: isProxyAvailable: %d, isProxyUserEmpty: %d, isProxyPassEmpty: %d", where,
            available, user.empty(), password.empty());
  if (!available) return;
  self.setProxyCrendentials(user, password);
  workflowcalls::onProxyUpdateEvent(user, password);
}

void decideSelfUpdateCheck(ApplicationContext& self) {
  using namespace workflowcalls;
  parseReleaseFeatures("launch-workflow", kReleaseFeatureWaitMs);
  if (!isSelfUpdateEnabled(true)) return;
  if (selfUpdateFlags().ferranMode) {
    kLog.info("Inside preLoadWorkflow - Ignored SU check in Ferran mode");
    setFerranMode(false);
    self.m_selfUpdateChecked = true;
  } else {
    kLog.info("Inside preLoadWorkflow - Launching SU workflow");
    launchSelfUpdateWorkflow(true);
  }
}

/// One daily context refresh per signed-in user: a completed sign-in without a sign-out in between (a retried
/// token fetch) must not add a second one.
void registerDailyContextRefresh(ApplicationContext& self) {
  CounterUtil& timers = *self.getCounterUtil();
  readRefreshIntervals(self);
  if (timers.hasValidItem(USER_CONTEXT_FETCH)) return;
  timers.registerCallback(timeBwTwoContextFetchRefresh, periodicSignalHandler, USER_CONTEXT_FETCH, true, true);
}

void completeSignIn(ApplicationContext& self) {
  using namespace workflowcalls;
  AnalyicsClient analytics(&self);
  const ProfileFields user = profile();
  kLog.info("onSignInWorkflowFinished");
  kLog.info("User Type - %s", user.accountType.c_str());
  setPersonGuidInCoreExt("ZetPrefs_CoreExt", user.userGuid);
  setPersonGuidInCoreExt("Analytics_CoreExt", user.userID);
  self.sendAsyncMessageToContainerUI("SigningIn", "", false);
  analytics.trackEvent(AnalyicsClient::TESSEL_SIGN_IN_PROMPT, {}, nullptr, "", AnalyicsClient::NULL_SUB_CODE, false);
  self.sendIngestAnalytics({{"event.workflow", "Debug"},
                            {"event.subcategory", "Yarrow Container"},
                            {"event.type", "info"},
                            {"event.subtype", "log"},
                            {"yarrow.event_code", "yarrow-sign-in"},
                            {"yarrow.sign_in_reason_code", signInReasonText(signInReason())}});
  self.m_explicitSignOut = false;
  kLog.trace("Destroy SignIn Screen...");
  self.sendSyncMessageToContainerUI("DestroyTollanView", "", true);

  kLog.trace("preLoadWorkflow");
  refreshStoredProxyCredentials(self, "preLoadWorkflow");
  handleUserContextData();
  sendCommandLineToPanels(self.getCmdArgsXml());
  self.sendAnalytics("TESSEL_REFRESH", {{"type", "launch"}}, AnalyicsClient::NULL_SUB_CODE);
  self.sendIngestAnalytics({{"event.workflow", "Main"},
                            {"event.subcategory", "Background Process"},
                            {"event.type", "implicit"},
                            {"event.subtype", "launch"}});
  decideSelfUpdateCheck(self);

  if (selfUpdateFlags().updateScreenDisplayInitiated) {
    if (isTidewellInstalled()) handleSignInForTidewell();
  } else {
    initiateLoadWorkflow();
    registerDailyContextRefresh(self);
    self.sendAsyncMessageToHearthcore("ProcessCommandLine", self.getCmdArgsXml(), false);
  }
  fetchOrgIDs();
}

}  // namespace

std::string onSignInWorkflowFinished(workflowcalls::SignInWorkflow workflow) {
  using namespace workflowcalls;
  switch (workflow) {
    case SIGN_OUT_WORKFLOW: onSignOutWorkflow(); break;
    case AUTHORISE_USER_WORKFLOW: fetchOrgIDs(); break;
    case SIGN_IN_WORKFLOW: completeSignIn(*ApplicationContext::GetInstance()); break;
    default: break;
  }
  return "true";
}

std::string StartSignInWorkflow() {
  using namespace workflowcalls;
  kLog.info("Inside: StartSignInWorkflow");
  if (!ApplicationContext::GetInstance()->m_mainWorkflowDone) {
    kLog.warn("StartSignInWorkflow: MainWorkflow is still not completed. Ignoring request.");
    return "true";
  }
  const int state = currentSignInState();
  if (state == STORING_DEVICE_TOKEN || state == FETCHING_ACCESS_TOKEN || !profile().accessToken.empty()) {
    kLog.warn("StartSignInWorkflow: SignIn Operation is already in progress. Ignoring request.");
    if (currentSignInErrorState() == TOLLAN_ERROR_NONE) return "false";
    kLog.info("StartSignInWorkflow: SignIn Operation is in error state. Executing error state machine.");
    executeSignInErrorState("");
    return "true";
  }
  resetSignInStateMachine();
  handleSignInClientRequest(SIGN_IN_WORKFLOW);
  return "true";
}
