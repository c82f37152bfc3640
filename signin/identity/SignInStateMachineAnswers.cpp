// The answers of the identity extension and the sign-ins and sign-outs made by other products.

#include <json/value.h>

#include <mutex>
#include <optional>

#include "core/ApplicationContext.h"
#include "os/Clock.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "services/LumoDetectVantleProxyServerImpl.h"
#include "services/LumoDetectVantleV2ProxyServerImpl.h"
#include "services/VantleClientManager.h"
#include "signin/ContainerMediator.h"
#include "signin/SignInStateMachine.h"
#include "signin/SignInViewMediator.h"
#include "signin/UserProfileData.h"
#include "signin/identity/PallotLibHelper.h"

namespace {

constexpr Log kLog{"SignInStateMachine"};

constexpr auto kSignOutAckWait = 5s;
constexpr auto kSignOutAckPoll = 100ms;

bool browserBasedAuthentication(ApplicationContext& context) {
  return context.m_adminDisabledFeatures.with([](const auto& features) {
    const auto found = features.find("browserbasedauthentication");
    return found != features.end() && found->second == "true";
  });
}

/// The state in which the machine waits for the answer to each request it makes of the extension.
std::optional<SignInStateMachine::SignInStates> stateAwaiting(const std::string& api) {
  if (api == "GetTollanProfile") return SignInStateMachine::FETCHING_ACCESS_TOKEN;
  if (api == "StoreDeviceToken") return SignInStateMachine::STORING_DEVICE_TOKEN;
  if (api == "SignOut") return SignInStateMachine::WAITING_SIGNING_OUT_RESPONSE;
  if (api == "GetWicketURL") return SignInStateMachine::FETCHING_WICKET_URL;
  return std::nullopt;
}

/// A sign-in or sign-out made through another product.
void handleSigningEvent(SignInStateMachine& machine, ApplicationContext& context, const std::string& profileStatus) {
  if (context.m_quitting) {
    kLog.info("Inside handlePallotWCallback: Ignoring Pallot Sign in/out event as app is already quitting.");
    return;
  }
  if (!context.m_signOutEnabled) {
    kLog.info("Inside handlePallotWCallback: Ignoring Sign in/out event as signout is disabled.");
    return;
  }
  if (profileStatus == "Profile_available") {
    kLog.info("Inside handlePallotWCallback: Pallot sign in status profile available");
    machine.checkCurrentDefaultUserAndRunSMEx(true);
    return;
  }
  if (profileStatus != "Profile_denied") return;

  kLog.info("Inside handlePallotWCallback: Pallot sign out status event profile denied");
  if (machine.getCurrentSignInWorkflow() == SignInStateMachine::SIGN_OUT_WORKFLOW) {
    kLog.info("Inside handlePallotWCallback: Already in signout workflow ignoring this request");
    return;
  }
  context.sendSyncMessageToContainerUI("HidePreferencesView", "", true);
  context.getVantleClientManagerObj()->disconnect(VantleClientManager::NO_WORKFLOW);
  context.getLumoDetectVantleProxyServer()->endLumoDetectWorkflow(true);
  context.getLumoDetectVantleV2ProxyServer()->endLumoDetectWorkflow(true);
  machine.setSignoutType(SignInStateMachine::SIGN_OUT_BY_PRODUCT);
  if (machine.getCurrentSignInWorkflow() != SignInStateMachine::IDLE_SIGN_IN_WORKFLOW) return;
  if (machine.getCurrentSignInState() == SignInStateMachine::SIGNED_IN_STATE) {
    machine.changeState(SignInStateMachine::SIGNING_OUT, SignInStateMachine::SIGN_OUT_WORKFLOW,
                        SignInStateMachine::TOLLAN_ERROR_NONE);
  }
  machine.executeStateMachine();
}

}  // namespace

std::string jumpUrlOf(const std::string& body) {
  Json::Value root;
  if (!parseJson(body, root)) return "";
  const JsonView jump = JsonView(root)["jump"];
  return jump.isString() && isWebPageUrl(jump.asString()) ? jump.asString() : "";
}

bool isJumpUrlAvailable(const std::string& body) {
  return !jumpUrlOf(body).empty();
}

void SignInStateMachine::handlePallotWCallback(const std::string& answerXml) {
  PallotLibHelper* pallot = m_appContext->getPallotLibHelperObj();
  PallotWResponse response = PallotLibHelper::parsePallotWResponseXML(answerXml, "");
  pallot->sendApiResponseAnalytics(response);
  if (response.errorCode == PallotWErrorCode::kInvalidResponseXML) {
    // Not the answer itself: it may hold tokens.
    kLog.error("Inside handlePallotWCallback: the answer is not valid XML");
    return;
  }

  const std::string& api = response.api;
  // A late answer, or one to an older request, belongs to a sign-in that is over: it may be another user's.
  if (const auto waiting = stateAwaiting(api)) {
    const SignInStates state = m_currentState;
    if (state != *waiting || !pallot->takeAwaitedAnswer(response)) {
      kLog.warn("Inside handlePallotWCallback: dropping an answer to %s that the state %s does not wait for",
                api.c_str(), getEnumToString(state, true, false, false).c_str());
      return;
    }
  }

  if (api == "ProxyAuthRequired") {
    kLog.info("Inside handlePallotWCallback: Proxy error");
    if (m_currentErrorState == TOLLAN_PROXY_ERROR_STATE) return;
    changeState(VOID_STATE, VOID_WORKFLOW, TOLLAN_PROXY_ERROR_STATE);
    executeErrorState("");
  } else if (api == "GetTollanProfile") {
    handleAccessTokenStatus(response);
  } else if (api == "StoreDeviceToken") {
    handleStoreDeviceTokenResponse(response);
  } else if (api == "SignOut") {
    handleLogOutUserForClientStatus(response);
  } else if (api == "GetTollanProfileForClient") {
    kLog.info("Inside handleTollanProfileForClient");
    pallot->getTollanProfileForClientCallback(response);
  } else if (api == "GetWicketURL") {
    handleWicketUrlResponse(response);
  } else if (api == "PallotSigningEvent") {
    handleSigningEvent(*this, *m_appContext, response.dataValue("PallotProfileStatus"));
  }
}

void SignInStateMachine::handleAccessTokenStatus(PallotWResponse& answer) {
  kLog.info("Inside handleAccessTokenStatus");
  std::string body;
  if (m_appContext->getPallotLibHelperObj()->getTollanProfileCallback(answer, m_userProfile, body)) {
    kLog.info("Inside handleAccessTokenStatus. User is successfully signed-in");
    m_signInViewMediator->hideTollanErrorDialog();
    m_signInViewMediator->hideTollanHttpErrorDialog();
    handleSuccessfulSigninViaOrrinServiceOrTollanLib();
    return;
  }

  kLog.error("Inside handleAccessTokenStatus. Received:%s", pallotWErrorString(answer).c_str());
  m_userProfile->setField(&UserProfileData::m_accessToken, "");
  SignInErrorStates error = TOLLAN_GENERIC_ERROR_STATE;
  if (PallotLibHelper::isProxyError(answer)) {
    error = TOLLAN_PROXY_ERROR_STATE;
  } else if (PallotLibHelper::isRetryableError(answer)) {
    m_containerMediator->broadcastAccessTokenInvalidateSignal(*m_userProfile);
    error = PallotLibHelper::isHttpError(answer) ? TOLLAN_HTTP_RETRYABLE_ERROR_STATE : TOLLAN_NETWORK_ERROR_STATE;
  } else if (isJumpUrlAvailable(body)) {
    m_containerMediator->broadcastAccessTokenInvalidateSignal(*m_userProfile);
    error = TOLLAN_ACCOUNT_ERROR_STATE;
  } else {
    kLog.info("Inside handleAccessTokenStatus. GetTollanProfile did not return success");
    m_containerMediator->broadcastAccessTokenInvalidateSignal(*m_userProfile);
  }
  changeState(VOID_STATE, VOID_WORKFLOW, error);
  changeState(FETCHING_ACCESS_TOKEN, VOID_WORKFLOW, VOID_ERROR_STATE);
  executeErrorState(body);
}

void SignInStateMachine::handleStoreDeviceTokenResponse(PallotWResponse& answer) {
  kLog.info("Inside handleStoreDeviceTokenResponse");
  std::string body;
  if (m_appContext->getPallotLibHelperObj()->storeDeviceTokenCallback(answer, m_userProfile, body)) {
    kLog.info("Inside handleStoreDeviceTokenResponse. User is successfully signed-in after storing deviceToken");
    m_autoRetryCount = 0;
    if (m_userProfile->field(&UserProfileData::m_profileJson).empty()) {
      changeState(FETCHING_ACCESS_TOKEN, VOID_WORKFLOW, TOLLAN_ERROR_NONE);
    } else {
      handleSuccessfulSigninViaOrrinServiceOrTollanLib();
    }
    executeStateMachine();
    return;
  }

  kLog.error("Inside handleStoreDeviceTokenResponse. Received:%s", pallotWErrorString(answer).c_str());
  SignInErrorStates error = TOLLAN_GENERIC_ERROR_STATE;
  if (PallotLibHelper::isProxyError(answer)) {
    error = TOLLAN_PROXY_ERROR_STATE;
  } else if (PallotLibHelper::isRetryableError(answer)) {
    error = PallotLibHelper::isHttpError(answer) ? TOLLAN_HTTP_RETRYABLE_ERROR_STATE : TOLLAN_NETWORK_ERROR_STATE;
  }
  changeState(VOID_STATE, VOID_WORKFLOW, error);
  changeState(STORING_DEVICE_TOKEN, VOID_WORKFLOW, VOID_ERROR_STATE);
  executeErrorState(body);
}

void SignInStateMachine::handleWicketUrlResponse(PallotWResponse& answer) {
  kLog.info("Inside hanldeWicketUrlResponse");
  if (m_appContext->getPallotLibHelperObj()->getWicketUrlCallback(answer)) {
    kLog.info("Inside hanldeWicketUrlResponse Wicket Url fetched successfully");
    m_wicketUrlRetryCount = 0;
    changeState(SHOWING_SIGN_IN_WORKFLOW, SIGN_IN_WORKFLOW, VOID_ERROR_STATE);
    executeStateMachine();
    return;
  }
  // The callback has already shown the proxy dialog.
  if (answer.errorCode == PallotWErrorCode::kProxyAuthRequired) return;

  kLog.info("Inside hanldeWicketUrlResponse failed to get Wicket Url check for retries");
  if (m_wicketUrlRetryCount < 5) {
    kLog.info("Inside hanldeWicketUrlResponse failed to get Wicket Url retrying current retry count = %u",
              m_wicketUrlRetryCount.load());
    ++m_wicketUrlRetryCount;
    executeStateMachine();
    return;
  }
  kLog.info("Inside hanldeWicketUrlResponse failed to get Wicket Url no retry left showing error screen");
  changeState(VOID_STATE, VOID_WORKFLOW, TOLLAN_NETWORK_ERROR_STATE);
  executeErrorState("");
}

void SignInStateMachine::handleLogOutUserForClientStatus(PallotWResponse& answer) {
  {
    // The run that asked is still recreating the view: it completes the sign-out afterwards.
    const std::lock_guard held(m_signOutAnswerMutex);
    if (m_recreatingView) {
      m_heldSignOutAnswer = std::make_unique<PallotWResponse>(answer);
      return;
    }
  }
  completeSignOut(answer);
}

void SignInStateMachine::completeHeldSignOut() {
  std::unique_ptr<PallotWResponse> answer;
  {
    const std::lock_guard held(m_signOutAnswerMutex);
    if (!m_recreatingView && m_signOutRunThread == std::this_thread::get_id()) answer = std::move(m_heldSignOutAnswer);
  }
  if (answer) completeSignOut(*answer);
}

void SignInStateMachine::completeSignOut(const PallotWResponse& answer) {
  const bool ok = m_appContext->getPallotLibHelperObj()->signOutCallback(answer);
  m_containerMediator->broadcastSignOutEvent();
  m_appContext->resetBackoffDataMap();

  // The file-sync process acknowledges the revoked authorisation; the sign-out goes on without it after a while.
  const auto deadline = os::Clock::after(kSignOutAckWait);
  while (!m_tidewellSignOutAckReceived && os::Clock::now() < deadline) {
    if (!os::Clock::sleep(kSignOutAckPoll)) break;
  }
  if (!m_tidewellSignOutAckReceived) kLog.warn("Tidewell sign-out acknowlegement not received");

  if (const WorkflowCompleteCallback callback = workflowCallback(SIGN_OUT_WORKFLOW)) callback(SIGN_OUT_WORKFLOW);
  m_userProfile->clear();

  const bool delegated = browserBasedAuthentication(*m_appContext);
  if (m_currentErrorState == TOLLAN_GENERIC_ERROR_STATE) {
    m_signInViewMediator->ShowTollanErrorDialog();
    return;
  }
  if (ok && !delegated) {
    changeState(SIGNING_IN_DEFAULT_USER, SIGN_IN_WORKFLOW, TOLLAN_ERROR_NONE);
    executeStateMachine();
    return;
  }
  changeState(VOID_STATE, VOID_WORKFLOW, TOLLAN_GENERIC_ERROR_STATE);
  m_signInViewMediator->ShowTollanErrorDialog();
}

bool SignInStateMachine::checkCurrentDefaultUserAndRunSMEx(bool profileAvailable) {
  const SignInStates state = m_currentState;
  if (state == STORING_DEVICE_TOKEN || state == FETCHING_ACCESS_TOKEN) return false;
  const bool waitingForSignIn = state == WAITING_USER_SIGN_IN_RESPONSE || state == FETCHING_WICKET_URL;
  if ((waitingForSignIn && profileAvailable) ||
      (!waitingForSignIn && m_currentErrorState == TOLLAN_GENERIC_ERROR_STATE)) {
    m_signInViewMediator->hideSignInScreen();
    changeState(SIGNING_IN_DEFAULT_USER, SIGN_IN_WORKFLOW, TOLLAN_ERROR_NONE);
    executeStateMachine();
  } else {
    checkCurrentDefaultUserAndRunSM();
  }
  return true;
}

bool SignInStateMachine::checkCurrentDefaultUserAndRunSM() {
  kLog.info("Inside checkCurrentDefaultUserAndRunSM");
  const SignInStates state = m_currentState;
  if (state != SIGNED_IN_STATE && state != WAITING_USER_SIGN_IN_RESPONSE && state != FETCHING_WICKET_URL) return false;
  if (!isCurrentUserChanged()) return true;

  const std::string email = m_userProfile->field(&UserProfileData::m_email);
  if (!email.empty()) {
    kLog.info("The current user (%s) has been signed out from another process. Signing out from Orrin also",
              email.c_str());
    m_signOutReason = SIGN_OUT_AUTOMATIC;
    changeState(SIGNING_OUT, SIGN_OUT_WORKFLOW, VOID_ERROR_STATE);
  } else {
    kLog.info("User signed-in from another process. Signing in Orrin also");
    m_signInViewMediator->hideSignInScreen();
    changeState(SIGNING_IN_DEFAULT_USER, SIGN_IN_WORKFLOW, TOLLAN_ERROR_NONE);
  }
  executeStateMachine();
  return true;
}

bool SignInStateMachine::isCurrentUserChanged() {
  std::string current;
  PallotWResponse answer;
  m_appContext->getPallotLibHelperObj()->getCurrentUserGUID(current, &answer);
  // A reply that never reached us, or that we could not read, says nothing about the user.
  const std::string& error = answer.errorCode;
  if (!answer.succeeded() &&
      (error == PallotWErrorCode::kMessageFailure || error == PallotWErrorCode::kInvalidResponseXML ||
       error == PallotWErrorCode::kXmlFailure)) {
    return false;
  }
  return current != m_userProfile->getUserID();
}

void SignInStateMachine::getTollanProfileForClient(const std::string& requestXml, const std::string& appletId,
                                                   const std::string& appletVersion) {
  // Not the request: it carries a client secret.
  kLog.info("Inside getTollanProfileForClient: a profile request for a client arrived from %s", appletId.c_str());
  m_appContext->getPallotLibHelperObj()->getTollanProfileForClient(requestXml, appletId, appletVersion);
}
