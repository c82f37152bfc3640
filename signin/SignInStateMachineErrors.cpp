#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "core/ApplicationContext.h"
#include "os/Clock.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/threads/NativeThread.h"
#include "signin/ContainerMediator.h"
#include "signin/PallotLibHelper.h"
#include "signin/SignInStateMachine.h"
#include "signin/SignInViewMediator.h"
#include "signin/UserProfileData.h"
#include "ui/NotificationIconData.h"

namespace {

constexpr Log kLog{"SignInStateMachine"};

constexpr std::array kRetryable4xx = {401, 403, 404, 407, 408, 419, 429, 440, 444, 449, 499};
constexpr std::array kNotRetryable5xx = {501, 505, 506, 510};
constexpr std::array kNetworkFailures = {2, 6, 7, 70, 179};
constexpr std::array kProxyAuthentication = {190, 191, 407};
constexpr std::uint32_t kMaxRetries = 5;
constexpr std::int64_t kDefaultRetryWaitMs = 1000;
// A longer pause asked by the service is cut to this, so that a failing renewal reaches the user's dialog within
// a quarter of an hour rather than after days of silent waiting.
constexpr std::int64_t kLongestRetryWaitMs = 180'000;

template <typename Set>
bool isIn(const Set& set, int value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

/// The last three characters as a number; nothing for a shorter text.
std::optional<int> statusOf(const std::string& text) {
  if (text.size() < 3) return std::nullopt;
  return StringUtils::NativeStringToInt(text.substr(text.size() - 3));
}

}  // namespace

bool SignInStateMachine::isHTTPErrorRetryable(const std::string& statusText) {
  const auto status = statusOf(statusText);
  if (!status) return false;
  if (*status >= 400 && *status <= 499) return isIn(kRetryable4xx, *status);
  if (*status >= 500 && *status <= 599) return !isIn(kNotRetryable5xx, *status);
  return false;
}

bool SignInStateMachine::isErrorHttpFailure(const std::string& statusText) {
  const auto status = statusOf(statusText);
  return status && *status >= 400 && *status <= 599;
}

void SignInStateMachine::handleDelegatedSignInError(int status) {
  kLog.error(
      "handleDelegatedSignInError(): Tollan delegate URL workflow failed, falling back to usual Wicket, status: %d",
      status);
  const std::string text = std::to_string(status);
  SignInErrorStates error = TOLLAN_GENERIC_ERROR_STATE;
  if (isIn(kProxyAuthentication, status)) {
    error = TOLLAN_PROXY_ERROR_STATE;
  } else if (isHTTPErrorRetryable(text) || isIn(kNetworkFailures, status)) {
    m_containerMediator->broadcastAccessTokenInvalidateSignal(*m_userProfile);
    error = isErrorHttpFailure(text) ? TOLLAN_HTTP_RETRYABLE_ERROR_STATE : TOLLAN_NETWORK_ERROR_STATE;
  }
  changeState(VOID_STATE, VOID_WORKFLOW, error);
  executeErrorState("");
}

void SignInStateMachine::executeErrorState(const std::string& body) {
  switch (m_currentErrorState.load()) {
    case TOLLAN_NETWORK_ERROR_STATE: executeNetworkError(); break;
    case TOLLAN_HTTP_RETRYABLE_ERROR_STATE: executeHttpRetryableError(body); break;
    case TOLLAN_PROXY_ERROR_STATE: m_signInViewMediator->showProxyDialog(); break;
    case TOLLAN_ACCOUNT_ERROR_STATE: executeAccountError(body); break;
    case TOLLAN_GENERIC_ERROR_STATE: executeGenericError(body); break;
    default: break;
  }
}

void SignInStateMachine::executeNetworkError() {
  if (m_currentState == FETCHING_WICKET_URL) {
    kLog.error(
        "Inside executeErrorState. error state: TOLLAN_NETWORK_ERROR_STATE and sign in state  : FETCHING_WICKET_URL");
    m_signInViewMediator->showTollanHttpErrorDialog();
    return;
  }
  if (m_networkRetryCount > kMaxRetries - 1) {
    m_signInViewMediator->showNoInternetScrim();
    return;
  }
  if (!os::Clock::sleep(1s) || m_stopRequested) return;
  ++m_networkRetryCount;
  executeStateMachine();
}

std::int64_t SignInStateMachine::retryAfterFromBody(const std::string& body) const {
  Json::Value root;
  if (!parseJson(body, root)) return 0;
  const JsonView retryAfter = JsonView(root)["Retry-After"];
  std::int64_t wait = 0;
  if (retryAfter.isString()) {
    wait = StringUtils::NativeStringToLong(retryAfter.asString());
  } else if (retryAfter.isNumber() && retryAfter.value().isIntegral()) {
    wait = retryAfter.asInt64();
  }
  // A negative wait would retry at once, without end: it counts as none, which gives the default.
  wait = std::clamp<std::int64_t>(wait, 0, kLongestRetryWaitMs);
  kLog.info(
      "Inside executeErrorState : TOLLAN_HTTP_RETRYABLE_ERROR_STATE Retry-After header received, timeout set to %lld",
      static_cast<long long>(wait));
  return wait;
}

void SignInStateMachine::executeHttpRetryableError(const std::string& body) {
  // The body is the failed answer's profile data, which may carry the profile: only its size is logged.
  kLog.info("Inside executeErrorState : TOLLAN_HTTP_RETRYABLE_ERROR_STATE response body of %zu bytes", body.size());
  const std::int64_t retryAfter = retryAfterFromBody(body);
  if (m_autoRetryCount > kMaxRetries - 1) {
    kLog.info("No auto retries left");
    changeState(FETCHING_ACCESS_TOKEN, VOID_WORKFLOW, VOID_ERROR_STATE);
    if (m_appContext->m_loadWorkflowTime != 0) {
      kLog.info("User was signed in");
      m_signInViewMediator->showTollanHttpErrorDialog();
    } else {
      kLog.info("User was not signed in");
      m_autoRetryCount = 0;
      m_signInViewMediator->ShowTollanErrorDialog();
    }
    // Whatever wait the answer asked for, nothing more goes out until the user answers the dialog: a service that
    // keeps failing would otherwise get a request, and the user a dialog, after every wait.
    return;
  }
  kLog.info("Inside executeErrorState : TOLLAN_HTTP_RETRYABLE_ERROR_STATE autoretryCount %u", m_autoRetryCount.load());
  ++m_autoRetryCount;
  startAutoRetry(retryAfter == 0 ? kDefaultRetryWaitMs : retryAfter);
}

void SignInStateMachine::startAutoRetry(std::int64_t waitMs) {
  const std::lock_guard lock(m_threadsMutex);
  if (m_stopping) return;
  // Cleared before the wait is set, so a manual retry given once the wait is pending always cuts it short.
  m_EventInterruptAutoRetry.reset();
  m_retryWaitMs = waitMs;
  if (m_autoRetryThread) {
    m_EventAutoRetry.set();
    return;
  }
  m_autoRetryThread = std::make_unique<TamselUtils::NativeThread>();
  if (!m_autoRetryThread->start([this] { beginAutoRetry(); })) {
    kLog.error("beginAutoRetry thread cannot start");
    m_autoRetryThread.reset();
  }
}

void SignInStateMachine::beginAutoRetry() {
  kLog.info("beginAutoRetry thread started.....");
  // Both events live as long as the machine. A signal of the idle event given while this thread runs the machine
  // stays, so the next wait set meanwhile is not lost; only the interrupt is cleared, as each wait is set.
  while (!m_stopRequested) {
    if (const std::int64_t wait = m_retryWaitMs; wait != 0) {
      const auto result = m_EventInterruptAutoRetry.wait(std::chrono::milliseconds(wait));
      if (m_stopRequested || result == TamselUtils::Event::Stopped) break;
      if (result == TamselUtils::Event::TimedOut) {
        kLog.trace("m_EventInterruptAutoRetry: Retry with timeout=%lld timedout.....", static_cast<long long>(wait));
      }
      if (m_retryWaitMs.exchange(0) != 0) {
        const SignInStates state = m_currentState;
        if (state == CONVERTING_AUTH_CODE || state == STORING_DEVICE_TOKEN || state == FETCHING_ACCESS_TOKEN) {
          executeStateMachine();
        }
      }
    }
    if (m_EventAutoRetry.wait() == TamselUtils::Event::Stopped || m_stopRequested) break;
    kLog.trace("m_EventAutoRetry: Event signalled.....");
  }
  kLog.info("beginAutoRetry thread terminated.....");
}

void SignInStateMachine::triggerManualRetry() {
  if (m_retryWaitMs != 0) {
    kLog.info("Interrupting m_EventInterruptAutoRetry in auto retry thread.....");
    m_EventInterruptAutoRetry.set();
    return;
  }
  kLog.info("Interrupting m_EventAutoRetry in auto retry thread.....");
  m_EventInterruptAutoRetry.reset();
  m_retryWaitMs = 1;
  m_EventAutoRetry.set();
}

void SignInStateMachine::executeAccountError(const std::string& body) {
  // A body that is not JSON, or whose "jump" names no page, leaves no account page for the user to act on.
  std::string jumpUrl = jumpUrlOf(body);
  if (jumpUrl.empty()) {
    executeGenericError(body);
    return;
  }
  m_appContext->addTollanClientIDParamInUrl(jumpUrl);
  changeState(WAITING_USER_SIGN_IN_RESPONSE, VOID_WORKFLOW, VOID_ERROR_STATE);
  m_signInViewMediator->showTollanJumpUrl(jumpUrl);

  NotificationIconData icon;
  libraryContainerClient(*m_appContext).changeNotificationIcon(icon);
  m_appContext->getPallotLibHelperObj()->getWicketURL(true);
}

void SignInStateMachine::executeGenericError(const std::string& body) {
  if (m_userProfile->getUserID().empty()) {
    m_signInViewMediator->ShowTollanErrorDialog();
    return;
  }
  m_errorBody.set(body);
  if (m_appContext->m_signOutEnabled) {
    m_signOutReason = SIGN_OUT_IDENTITY_ERROR;
    changeState(SIGNING_OUT, VOID_WORKFLOW, VOID_ERROR_STATE);
  } else {
    changeState(WAITING_SIGN_OUT_ENABLE, VOID_WORKFLOW, VOID_ERROR_STATE);
  }
  executeStateMachine();
}

void SignInStateMachine::handleUIEvents(SignInUIEvent event, const std::string& /*data*/) {
  const SignInErrorStates error = m_currentErrorState;
  kLog.trace("handleUIEvents => %d and currentErrorsate => %d", event, error);
  if (event == UI_EVENT_PROXY_CREDENTIALS && error == TOLLAN_PROXY_ERROR_STATE) {
    m_signInViewMediator->showSpinner();
    changeState(VOID_STATE, VOID_WORKFLOW, TOLLAN_ERROR_NONE);
  } else if (event == UI_EVENT_RESTART) {
    changeState(SIGNING_IN_DEFAULT_USER, SIGN_IN_WORKFLOW, TOLLAN_ERROR_NONE);
  } else if (event == UI_EVENT_RETRY &&
             (error == TOLLAN_NETWORK_ERROR_STATE || error == TOLLAN_HTTP_RETRYABLE_ERROR_STATE)) {
    changeState(VOID_STATE, VOID_WORKFLOW, TOLLAN_ERROR_NONE);
  } else {
    kLog.trace("handleUIEvents no stateMachine execution expected");
    return;
  }
  executeStateMachine();
}

void SignInStateMachine::storeProxyCredentials(const std::string& user, const std::string& password, bool saveOnDisk) {
  m_appContext->getPallotLibHelperObj()->storeProxyCredentials(user, password, saveOnDisk);
  executeStateMachine();
}
