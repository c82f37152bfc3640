#include <mutex>

#include "os/Clock.h"
#include "platform/logging/Log.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"

namespace {

constexpr Log kLog{"SignInStateMachine"};

using Lock = std::lock_guard<TamselUtils::NativeCriticalSection>;

// The share of a token's lifetime that counts as valid, as the single-precision 0.98 widened to double.
constexpr double kValidShare = 0.9800000004470348;
constexpr std::uint64_t kUserCheckSeconds = 300;

}  // namespace

std::uint64_t SignInStateMachine::tokenValidityFor(std::uint64_t expiresIn) {
  const std::uint64_t lifetime = expiresIn > 5 ? expiresIn - 5 : expiresIn;
  return static_cast<std::uint64_t>(static_cast<double>(static_cast<float>(lifetime)) * kValidShare);
}

bool SignInStateMachine::isAccessTokenExpired() {
  const Lock lock(m_tokenValidityLock);
  const auto elapsed = static_cast<double>(os::Clock::unixSeconds() - m_tokenStartTime);
  return elapsed > static_cast<double>(m_tokenValidity) || m_tokenTickCount > m_tokenTickBound;
}

void SignInStateMachine::resetAccessTokenToDefault() {
  const Lock lock(m_tokenValidityLock);
  m_tokenStartTime = m_currentState == SIGNING_OUT ? 0 : os::Clock::unixSeconds();
  m_userProfile->setField(&UserProfileData::m_accessToken, "");
}

void SignInStateMachine::periodicRefreshSignal(unsigned int period) {
  // The tick runs under the timer registry's lock, and a sign-out takes that lock inside a run. So the tick never
  // waits for a run: it tries the execution lock and leaves the work to the next tick when a run holds it.
  const Run execution(*this, std::try_to_lock);
  if (!execution.ownsLock()) {
    kLog.trace("Periodic Refresh Signal skipped: the state machine is busy");
    return;
  }
  kLog.trace("Inside Periodic Refresh Signal");
  kLog.trace("CurrentSignInState - %s", getEnumToString(m_currentState, true, false, false).c_str());
  kLog.trace("CurrentSignInWorkflow - %s", getEnumToString(m_currentWorkflow, false, true, false).c_str());
  kLog.trace("CurrentSignInErrorState - %s", getEnumToString(m_currentErrorState, false, false, true).c_str());
  if (period == 0) return;  // no tick length: nothing can be counted

  const SignInStates state = m_currentState;
  if (state != SIGNING_OUT && state != WAITING_SIGN_OUT_ENABLE) {
    ++m_userCheckTickCount;
    m_userCheckTickLimit = kUserCheckSeconds / period;
    if (m_userCheckTickCount > m_userCheckTickLimit) {
      checkCurrentDefaultUserAndRunSM();
      m_userCheckTickCount = 0;
    }
  }

  const SignInWorkflow workflow = m_currentWorkflow;
  if (m_currentState == SIGNED_IN_STATE && workflow == IDLE_SIGN_IN_WORKFLOW) {
    ++m_tokenTickCount;
    bool expired = false;
    {
      const Lock lock(m_tokenValidityLock);
      m_tokenTickBound = m_tokenValidity / period;
      const auto elapsed = static_cast<double>(os::Clock::unixSeconds() - m_tokenStartTime);
      expired = elapsed > static_cast<double>(m_tokenValidity) || m_tokenTickCount > m_tokenTickBound;
    }
    if (expired) {
      changeState(FETCHING_ACCESS_TOKEN, AUTHORISE_USER_WORKFLOW, VOID_ERROR_STATE);
      m_tokenTickCount = 0;
    }
    executeStateMachine();
  } else if (m_currentState == WAITING_SIGN_OUT_ENABLE && workflow == SIGN_OUT_WORKFLOW) {
    changeState(SIGNING_OUT, VOID_WORKFLOW, VOID_ERROR_STATE);
    executeStateMachine();
  } else if (m_currentState == WAITING_SIGN_OUT_ENABLE && (m_currentErrorState == TOLLAN_GENERIC_ERROR_STATE ||
                                                           m_currentErrorState == TOLLAN_HTTP_RETRYABLE_ERROR_STATE)) {
    executeErrorState(m_errorBody.get());
  }
}
