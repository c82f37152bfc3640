#include "signin/SignInStateMachine.h"

#include <array>
#include <mutex>

#include "core/ApplicationContext.h"
#include "os/Clock.h"
#include "platform/logging/Log.h"
#include "platform/threads/NativeThread.h"
#include "platform/xml/XmlReader.h"
#include "services/AnalyicsClient.h"
#include "signin/ContainerMediator.h"
#include "signin/PallotLibHelper.h"
#include "signin/SignInViewMediator.h"
#include "signin/TollanLibHelper.h"
#include "signin/UserProfileData.h"
#include "ui/JSManager.h"

namespace {

constexpr Log kLog{"SignInStateMachine"};

using Lock = std::lock_guard<TamselUtils::NativeCriticalSection>;

constexpr std::array kStateNames = {
    "SIGNING_IN_DEFAULT_USER",
    "FETCHING_WICKET_URL",
    "SHOWING_SIGN_IN_WORKFLOW",
    "LOADING_SIGN_IN_SCREEN",
    "SHOWING_SIGN_IN_SCREEN",
    "WAITING_USER_SIGN_IN_RESPONSE",
    "LOADING_WICKET_POLLING_SCREEN",
    "SHOWING_WICKET_POLLING_SCREEN",
    "LOADING_WICKET_ERROR_SCREEN",
    "SHOWING_WICKET_ERROR_SCREEN",
    "LOADING_JUMP_URL_SCREEN",
    "SHOWING_JUMP_URL_SCREEN",
    "CONVERTING_AUTH_CODE",
    "STORING_DEVICE_TOKEN",
    "FETCHING_ACCESS_TOKEN",
    "WAITING_SIGN_OUT_ENABLE",
    "SIGNING_OUT",
    "WAITING_SIGNING_OUT_RESPONSE",
    "SIGNED_IN_STATE",
    "LOADING_TYPE3_SIGN_IN_SCREEN",
    "SHOWING_TYPE3_SIGN_IN_SCREEN",
    "WAITING_USER_TYPE3_SIGN_IN_SCREEN",
    "VOID_STATE",
};
constexpr std::array kWorkflowNames = {
    "IDLE_SIGN_IN_WORKFLOW", "SIGN_IN_WORKFLOW", "AUTHORISE_USER_WORKFLOW", "SIGN_OUT_WORKFLOW", "VOID_WORKFLOW",
};
constexpr std::array kErrorNames = {
    "TOLLAN_NETWORK_ERROR_STATE", "TOLLAN_HTTP_RETRYABLE_ERROR_STATE", "TOLLAN_PROXY_ERROR_STATE",
    "TOLLAN_ACCOUNT_ERROR_STATE", "TOLLAN_GENERIC_ERROR_STATE",        "TOLLAN_ERROR_NONE",
    "VOID_ERROR_STATE",
};

template <std::size_t N>
std::string nameOf(const std::array<const char*, N>& names, int value, const char* unknown) {
  return value >= 0 && static_cast<std::size_t>(value) < N ? names[static_cast<std::size_t>(value)] : unknown;
}

const char* trueOrFalse(bool value) {
  return value ? "True" : "False";
}

}  // namespace

SignInStateMachine::SignInStateMachine(ApplicationContext* context, UserProfileData* profile)
    : m_appContext(context), m_userProfile(profile) {
  // A start at log-in gets its silent network retries; the command line is known here only when it came first.
  const XmlReader arguments(context->getCmdArgsXml());
  m_networkRetryCount = arguments && arguments.text("//CommandLineArguments/onOSstartup") == "true" ? 0 : 5;
  m_tollanLibHelper = std::make_unique<TollanLibHelper>(context);
  m_containerMediator = std::make_unique<ContainerMediator>(context);
  m_signInViewMediator = std::make_unique<SignInViewMediator>(context, profile);
}

SignInStateMachine::~SignInStateMachine() {
  stopThreads();
  m_signInViewMediator.reset();
  m_containerMediator.reset();
  m_tollanLibHelper.reset();
}

void SignInStateMachine::stopThreads() {
  std::unique_ptr<TamselUtils::NativeThread> retry;
  std::vector<std::unique_ptr<TamselUtils::NativeThread>> exchanges;
  {
    const std::lock_guard lock(m_threadsMutex);
    m_stopping = true;
    retry = std::move(m_autoRetryThread);
    exchanges = std::move(m_codeExchangeThreads);
  }
  m_stopRequested = true;
  m_retryWaitMs = 0;
  m_EventInterruptAutoRetry.set();
  m_EventAutoRetry.set();
  if (retry) retry->stopAndJoin();
  for (const auto& exchange : exchanges) exchange->stopAndJoin();
}

// The state.

void SignInStateMachine::changeState(SignInStates state, SignInWorkflow workflow, SignInErrorStates error) {
  const Lock lock(m_currentStateLock);
  if (state != VOID_STATE) m_currentState = state;
  if (workflow != VOID_WORKFLOW) m_currentWorkflow = workflow;
  if (error != VOID_ERROR_STATE) m_currentErrorState = error;
  kLog.info("Sign in State is changed.");
  kLog.info("CurrentSignInState - %s", getEnumToString(m_currentState, true, false, false).c_str());
  kLog.info("CurrentSignInWorkflow - %s", getEnumToString(m_currentWorkflow, false, true, false).c_str());
  kLog.info("CurrentSignInErrorState - %s", getEnumToString(m_currentErrorState, false, false, true).c_str());
}

void SignInStateMachine::resetStateMachine() {
  changeState(SIGNING_IN_DEFAULT_USER, IDLE_SIGN_IN_WORKFLOW, TOLLAN_ERROR_NONE);
}

std::string SignInStateMachine::getEnumToString(int value, bool isState, bool isWorkflow, bool /*isError*/) {
  if (isState) return nameOf(kStateNames, value, "STATE IS NOT MENTIONED");
  if (isWorkflow) return nameOf(kWorkflowNames, value, "SIGN IN WORKFLOW IS NOT MENTIONED");
  return nameOf(kErrorNames, value, "SIGN IN ERROR STATE IS NOT MENTIONED");
}

SignInStateMachine::Run::Run(SignInStateMachine& machine) : m_machine(machine), m_owns(true) {
  m_machine.m_executionLock.lock();
  ++m_machine.m_runDepth;
}

SignInStateMachine::Run::Run(SignInStateMachine& machine, std::try_to_lock_t)
    : m_machine(machine), m_owns(machine.m_executionLock.try_lock()) {
  if (m_owns) ++m_machine.m_runDepth;
}

SignInStateMachine::Run::~Run() {
  if (!m_owns) return;
  const bool outermost = --m_machine.m_runDepth == 0;
  m_machine.m_executionLock.unlock();
  if (outermost) m_machine.completeHeldSignOut();
}

void SignInStateMachine::executeStateMachine() {
  const Run run(*this);
  AnalyicsClient(m_appContext).setRunnelWorkflowID(m_appContext->getRunnelWorkflowId());
  PallotLibHelper* pallot = m_appContext->getPallotLibHelperObj();

  switch (m_currentState.load()) {
    case SIGNING_IN_DEFAULT_USER: {
      m_userProfile->m_foundToken = true;
      if (isUserSignedIn()) {
        changeState(FETCHING_ACCESS_TOKEN, VOID_WORKFLOW, VOID_ERROR_STATE);
        executeStateMachine();
        break;
      }
      const bool delegated = m_appContext->m_adminDisabledFeatures.with([](const auto& features) {
        const auto found = features.find("browserbasedauthentication");
        return found != features.end() && found->second == "true";
      });
      m_delegatedSignIn = delegated;
      kLog.info("Delegated sign in feature: %d", delegated);
      sendDelegatedSignInAnalytics({{"Feature_Status", trueOrFalse(delegated)}});
      changeState(FETCHING_WICKET_URL, SIGN_IN_WORKFLOW, VOID_ERROR_STATE);
      [[fallthrough]];
    }
    case FETCHING_WICKET_URL:
      m_signInViewMediator->hideTollanHttpErrorDialog();
      if (isUserSignedIn()) {
        changeState(FETCHING_ACCESS_TOKEN, VOID_WORKFLOW, VOID_ERROR_STATE);
        executeStateMachine();
      } else {
        pallot->getWicketURL(false);
      }
      break;
    case SHOWING_SIGN_IN_WORKFLOW:
      m_userProfile->m_foundToken = false;
      if (isUserSignedIn()) {
        changeState(FETCHING_ACCESS_TOKEN, VOID_WORKFLOW, VOID_ERROR_STATE);
        executeStateMachine();
      } else if (loadSignInScreen()) {
        changeState(WAITING_USER_SIGN_IN_RESPONSE, SIGN_IN_WORKFLOW, TOLLAN_ERROR_NONE);
      } else {
        changeState(FETCHING_WICKET_URL, SIGN_IN_WORKFLOW, TOLLAN_ERROR_NONE);
        executeStateMachine();
      }
      break;
    case CONVERTING_AUTH_CODE: startCodeExchange(); break;
    case STORING_DEVICE_TOKEN: pallot->storeDeviceToken(m_userProfile->field(&UserProfileData::m_deviceToken)); break;
    case FETCHING_ACCESS_TOKEN: fetchAccessToken(); break;
    case SIGNING_OUT: signOut(); break;
    default:  // the waiting states, the signed-in state and the reserved values have no action
      break;
  }
}

// Client requests and the sign-in page.

void SignInStateMachine::handleClientRequests(SignInWorkflow workflow) {
  if (m_currentWorkflow != IDLE_SIGN_IN_WORKFLOW) return;
  switch (workflow) {
    case SIGN_OUT_WORKFLOW:
      if (m_currentState == SIGNED_IN_STATE) changeState(SIGNING_OUT, SIGN_OUT_WORKFLOW, TOLLAN_ERROR_NONE);
      break;
    case AUTHORISE_USER_WORKFLOW:
      if (m_currentState == SIGNED_IN_STATE) {
        changeState(FETCHING_ACCESS_TOKEN, AUTHORISE_USER_WORKFLOW, TOLLAN_ERROR_NONE);
      }
      break;
    case SIGN_IN_WORKFLOW: changeState(SIGNING_IN_DEFAULT_USER, SIGN_IN_WORKFLOW, TOLLAN_ERROR_NONE); break;
    default: break;
  }
  executeStateMachine();
}

void SignInStateMachine::handleSignInWorkflowResponse(const std::string& type, const std::string& value) {
  if (type == "DeviceToken") {
    m_userProfile->setField(&UserProfileData::m_deviceToken, value);
    changeState(STORING_DEVICE_TOKEN, SIGN_IN_WORKFLOW, TOLLAN_ERROR_NONE);
  } else if (type == "AuthCode") {
    m_authCode.set(value);
    changeState(CONVERTING_AUTH_CODE, VOID_WORKFLOW, VOID_ERROR_STATE);
  } else if (type == "AccessToken") {
    changeState(FETCHING_ACCESS_TOKEN, VOID_WORKFLOW, VOID_ERROR_STATE);
  } else {
    m_delegatedSignIn = false;
    changeState(FETCHING_WICKET_URL, VOID_WORKFLOW, VOID_ERROR_STATE);
  }
  executeStateMachine();
}

void SignInStateMachine::setWorkflowCompleteCallback(SignInWorkflow workflow, WorkflowCompleteCallback callback) {
  m_workflowCallbacks.with([&](auto& callbacks) { callbacks[workflow] = callback; });
}

SignInStateMachine::WorkflowCompleteCallback SignInStateMachine::workflowCallback(SignInWorkflow workflow) const {
  return m_workflowCallbacks.with([&](const auto& callbacks) -> WorkflowCompleteCallback {
    const auto found = callbacks.find(workflow);
    return found == callbacks.end() ? nullptr : found->second;
  });
}

// Steps of the sign-in road.

bool SignInStateMachine::isUserSignedIn() {
  kLog.trace("Inside isUserSignedIn");
  PallotLibHelper* pallot = m_appContext->getPallotLibHelperObj();
  if (pallot->hasDeviceToken()) return true;
  std::string userId = m_userProfile->getUserID();  // kept when the extension cannot answer
  pallot->getCurrentUserGUID(userId);
  m_userProfile->setField(&UserProfileData::m_userID, userId);
  return !userId.empty();
}

bool SignInStateMachine::loadSignInScreen() {
  const bool delegated = m_delegatedSignIn;
  kLog.info("loadSignInScreen(): start: delegatedSignIn feature: %d", delegated);
  m_externalSignInUrl.set("");
  bool loaded = false;
  if (delegated) {
    int status = 0;
    std::string externalUrl;
    if (!m_signInViewMediator->loadDelegatedSignInScreen(status, externalUrl)) {
      // Without this the machine would fetch the delegated pages again and again; the usual page follows.
      m_delegatedSignIn = false;
      handleDelegatedSignInError(status);
      sendDelegatedSignInAnalytics({{"Error_Type", "GetURLError"}, {"Error_Code", std::to_string(status)}});
      return false;
    }
    m_externalSignInUrl.set(externalUrl);
    loaded = true;
  } else {
    loaded = m_signInViewMediator->loadSignInScreen();
  }
  kLog.info("loadSignInScreen(): end: delegatedSignIn feature: %d", delegated);
  return loaded;
}

void SignInStateMachine::fetchAccessToken() {
  PallotLibHelper* pallot = m_appContext->getPallotLibHelperObj();
  switch (m_currentWorkflow.load()) {
    case AUTHORISE_USER_WORKFLOW:
      resetAccessTokenToDefault();
      pallot->getTollanProfile(false);
      break;
    case SIGN_IN_WORKFLOW:
      if (!isUserSignedIn()) {
        changeState(VOID_STATE, VOID_WORKFLOW, TOLLAN_GENERIC_ERROR_STATE);
        executeErrorState("");
      } else {
        pallot->getTollanProfile(false);
      }
      break;
    default: break;
  }
}

void SignInStateMachine::sendDelegatedSignInAnalytics(const std::map<std::string, std::string>& attributes) {
  m_appContext->sendAnalytics(AnalyicsClient::TESSEL_DELEGATED_SIGN_IN, attributes, AnalyicsClient::NULL_SUB_CODE);
}

// The code exchange runs on a thread of its own, one at a time, on a copy of the code.

void SignInStateMachine::startCodeExchange() {
  const std::string code = m_authCode.get();
  const std::lock_guard lock(m_threadsMutex);
  if (m_stopping) return;
  if (m_codeExchangeRunning.exchange(true)) {
    kLog.info("convertAuthCodeToDeviceToken(): an exchange is already running");
    return;
  }
  // A finished exchange's thread has returned, so joining it takes no time.
  std::erase_if(m_codeExchangeThreads, [](const auto& thread) {
    if (thread->isRunning()) return false;
    thread->stopAndJoin();
    return true;
  });
  auto thread = std::make_unique<TamselUtils::NativeThread>();
  if (!thread->start([this, code] { convertAuthCodeToDeviceToken(code); })) {
    m_codeExchangeRunning = false;
    kLog.error("convertAuthCodeToDeviceToken(): the thread cannot start");
    return;
  }
  m_codeExchangeThreads.push_back(std::move(thread));
}

void SignInStateMachine::convertAuthCodeToDeviceToken(const std::string& authCode) {
  kLog.info("convertAuthCodeToDeviceToken(): start");
  std::string token;
  const int status = TollanLibHelper::getDeviceTokenFromAuthCode(
      m_appContext->m_identityEnvironment.get(), m_userProfile->field(&UserProfileData::m_tollanDeviceID), authCode,
      token);
  // It counts as ended before its outcome is handled, so that a retry may start a fresh exchange.
  m_codeExchangeRunning = false;
  if (m_stopRequested) return;
  if (token.empty()) {
    handleDelegatedSignInError(status);
    sendDelegatedSignInAnalytics({{"Error_Type", "AuthToDeviceError"}, {"Error_Code", std::to_string(status)}});
  } else {
    m_authCode.set("");
    m_userProfile->setField(&UserProfileData::m_deviceToken, token);
    changeState(STORING_DEVICE_TOKEN, VOID_WORKFLOW, VOID_ERROR_STATE);
    sendSignInCompleteAnalytics();
    m_currentTollanScreen.set("");
    executeStateMachine();
  }
  kLog.info("convertAuthCodeToDeviceToken(): end: isDeviceTokenEmpty: %d, responseStatus: %d", token.empty(), status);
}

void SignInStateMachine::sendSignInCompleteAnalytics() {
  m_appContext->sendAnalytics(AnalyicsClient::TESSEL_SIGN_IN_COMPLETE,
                              {{"Delegated_Sign_In", trueOrFalse(m_delegatedSignIn)}}, AnalyicsClient::NULL_SUB_CODE);
}

// A completed sign-in. The completion function runs before the state becomes SIGNED_IN_STATE.

void SignInStateMachine::handleSuccessfulSigninViaOrrinServiceOrTollanLib() {
  {
    const Lock lock(m_tokenValidityLock);
    if (m_tokenStartTime == 0) m_tokenStartTime = os::Clock::unixSeconds();
    m_tokenValidity =
        tokenValidityFor(static_cast<std::uint64_t>(std::max<std::int64_t>(0, m_userProfile->m_expiresIn)));
  }
  m_autoRetryCount = 0;
  m_wicketUrlRetryCount = 0;
  m_currentErrorState = TOLLAN_ERROR_NONE;

  const SignInWorkflow workflow = m_currentWorkflow;
  if (workflow == SIGN_IN_WORKFLOW) {
    if (const auto callback = workflowCallback(SIGN_IN_WORKFLOW)) callback(SIGN_IN_WORKFLOW);
  } else if (workflow == AUTHORISE_USER_WORKFLOW) {
    if (const auto callback = workflowCallback(AUTHORISE_USER_WORKFLOW)) callback(AUTHORISE_USER_WORKFLOW);
    m_containerMediator->broadcastAccessTokenUpdateSignal(*m_userProfile);
    m_signInViewMediator->hideSpinner();
  }
  changeState(SIGNED_IN_STATE, IDLE_SIGN_IN_WORKFLOW, VOID_ERROR_STATE);
  m_tokenTickCount = 0;
  m_userCheckTickCount = 0;
}

// The sign-out.

void SignInStateMachine::signOut() {
  const std::string stateName = getEnumToString(m_currentState, true, false, false);
  kLog.info("Start executing SignInStateMachine for state %s", stateName.c_str());
  m_appContext->setCmdArgsXml("");
  // Whatever the signed-in user's requests still bring is not for the user who signs in next.
  m_appContext->getPallotLibHelperObj()->forgetAwaitedAnswers();
  if (!m_appContext->m_signOutEnabled) {
    changeState(WAITING_SIGN_OUT_ENABLE, VOID_WORKFLOW, VOID_ERROR_STATE);
  } else {
    m_containerMediator->broadcastSigningOutEvent();
    m_appContext->deRegisterDeviceFromQuell();
    m_appContext->deRegisterDeviceFromPellam();
    m_signingOut = true;
    m_signInViewMediator->showSpinner();
    m_appContext->resetGlobalParams();
    const bool byProduct = m_signOutReason == SIGN_OUT_BY_PRODUCT;
    // The state is set first: a quick answer to "SignOut" must find it and must not be overwritten.
    changeState(WAITING_SIGNING_OUT_RESPONSE, VOID_WORKFLOW, VOID_ERROR_STATE);
    {
      const std::lock_guard held(m_signOutAnswerMutex);
      m_recreatingView = true;
      m_signOutRunThread = std::this_thread::get_id();
    }
    if (!byProduct) {
      kLog.info("This is Yarrow signout");
      m_appContext->getPallotLibHelperObj()->signOut();
    }
    recreateJSView();
    // The sign-out completes after the view is recreated, once this run has let the execution lock go: its answer
    // may have come meanwhile, and a sign-out made elsewhere has no answer to wait for.
    const std::lock_guard held(m_signOutAnswerMutex);
    m_recreatingView = false;
    if (byProduct) {
      kLog.info("This is product signout");
      m_heldSignOutAnswer = std::make_unique<PallotWResponse>();
      m_heldSignOutAnswer->status = "success";
    }
  }
  kLog.info("Finished executing SignInStateMachine for state %s", stateName.c_str());
}

void SignInStateMachine::recreateJSView() {
  if (!m_signingOut.exchange(false)) return;
  m_appContext->sendSyncMessageToContainerUI("RecreateView", "<reason>signout</reason>", false);
  m_appContext->getJSManager()->onSignOutCompleteEvent();
}
