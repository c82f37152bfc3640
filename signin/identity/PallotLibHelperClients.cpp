// Profile requests of other modules: forwarded to the identity extension behind two guards, the sign-in state and a
// per-caller back-off, and answered to the requesting module as "TollanProfileForClient".

#include "core/ApplicationContext.h"
#include "core/ExponentialBackoffHandler.h"
#include "platform/logging/Log.h"
#include "platform/threads/NativeCriticalSection.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/SignInStateMachine.h"
#include "signin/identity/PallotLibHelper.h"

namespace {

constexpr Log kLog{"PallotLibHelper"};

constexpr const char* kReplyMessage = "TollanProfileForClient";
constexpr const char* kNotReady = "stateMachineNotReady";
constexpr const char* kBackedOff = "exponentialBackoffApplied";

/// The refusal document; `backoffTime` only for a caller that is locked out.
std::string refusalXml(const std::string& requestId, const std::string& reason, int lockout) {
  XmlBuilder result("TollanProfileResult");
  result.add("status", "failure")
      .add("requestID", requestId)
      .add("profileData", "")
      .add("errorCode", reason)
      .add("subErrorCode", reason)
      .add("errorDesc", reason);
  if (reason == kBackedOff) result.add("backoffTime", lockout);
  return result.pretty();
}

}  // namespace

void PallotLibHelper::getTollanProfileForClient(const std::string& requestXml, const std::string& appletId,
                                                const std::string& appletVersion) {
  // Not the request itself: it carries the client's secret.
  kLog.info("Inside getTollanProfileForClient: a profile request for a client arrived");
  const XmlReader request(requestXml);
  const std::string requestId = request.text("//data/requestID");
  const std::map<std::string, std::string> params{
      {"clientID", request.text("//data/clientInfo/clientId")},
      {"clientScope", request.text("//data/clientInfo/clientScope")},
      {"clientSecret", request.text("//data/clientInfo/clientSecret")},
      {"requestID", requestId},
      {"targetAppletID", appletId},
      {"targetAppletVersion", appletVersion},
  };

  const SignInStateMachine::SignInStates state = m_appContext->getSignInStateMachineObj()->getCurrentSignInState();
  if (state != SignInStateMachine::STORING_DEVICE_TOKEN && state != SignInStateMachine::FETCHING_ACCESS_TOKEN &&
      state != SignInStateMachine::SIGNED_IN_STATE) {
    kLog.error(
        "Inside Inside getTollanProfileForClient SignIn/FetchingAccessToken workflow already in progress. Ignoring "
        "this  call");
    sendProfileResult(appletId, appletVersion, refusalXml(requestId, kNotReady, 0), true);
    return;
  }

  if (!m_appContext->m_performExponentialBackoff) {
    kLog.info("Not performing any Exponential Backoff.");
  } else {
    bool allowed = true;
    int lockout = 0;
    {
      const std::string key = appletId + requestId;
      const TamselUtils::AutoAcquireCriticalSection lock(m_appContext->m_backoffLock);
      kLog.info("Inside getTollanProfileForClient Performing Exponential Backoff for %s", key.c_str());
      auto& handler = m_appContext->m_backoffDataMap[key];
      if (!handler) {
        kLog.trace("Inside getTollanProfileForClient Exponential Backoff: caller made call for the first time.");
        handler = std::make_unique<ExponentialBackoffHandler>(m_appContext->m_maxLockoutInSec);
      } else {
        kLog.trace("Inside getTollanProfileForClient Exponential Backoff: caller has made calls before.");
        if (handler->canContinueCall()) {
          kLog.trace("Inside getTollanProfileForClient Exponential Backoff: This call is allowed.");
          handler->updateLastCallTimestamp();
          handler->updateCurrentLockout();
        } else {
          kLog.trace("Inside getTollanProfileForClient Exponential Backoff: This call is denied.");
          allowed = false;
          lockout = handler->getCurrentLockout();
        }
      }
    }
    if (!allowed) {
      sendProfileResult(appletId, appletVersion, refusalXml(requestId, kBackedOff, lockout), true);
      return;
    }
  }

  // The answer that counts comes later as an answer message; this reply is not read.
  _sendRequestMessageToPallotW("GetTollanProfileForClient", false, params, false);
}

bool PallotLibHelper::getTollanProfileForClientCallback(const PallotWResponse& answer) {
  kLog.info("Inside getTollanProfileForClientCallback. Status:'%s' %s", answer.status.c_str(),
            pallotWErrorString(answer).c_str());
  const bool ok = answer.succeeded();
  XmlBuilder result("TollanProfileResult");
  if (ok) {
    kLog.info("Inside getTollanProfileForClientCallback. Successfully fetched the tollanProfile for the user");
    result.add("status", "success");
    kLog.info("Inside handleTollanProfileForClient. Tollan profile for client fetched sucessfully");
  } else {
    result.add("status", "failure");
    kLog.error("Inside handleTollanProfileForClient. failed to get Tollan profile for client Received:%s",
               pallotWErrorString(answer).c_str());
    if (isRetryableError(answer)) result.add("retryable", "true");
  }
  result.add("requestID", answer.dataValue("requestID"))
      .add("profileData", answer.dataValue("profileData"))
      .add("errorCode", answer.errorCode)
      .add("subErrorCode", answer.subErrorCode)
      .add("errorDesc", answer.errorDesc);
  sendProfileResult(answer.targetAppletID, answer.targetAppletVersion, result.pretty(), false);
  kLog.info("Inside getTollanProfileForClientCallback. Completed");
  return ok;
}

void PallotLibHelper::sendProfileResult(const std::string& appletId, const std::string& appletVersion,
                                        const std::string& xml, bool enableLog) {
  sendToApplet(appletId, appletVersion, kReplyMessage, xml, true, enableLog);
}
