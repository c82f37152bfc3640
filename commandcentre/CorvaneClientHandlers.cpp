#include <memory>
#include <optional>

#include "commandcentre/CorvaneClient.h"
#include "commandcentre/PeltoHandler.h"
#include "commandcentre/ProcessManager.h"
#include "commandcentre/TidewellHandler.h"
#include "core/ApplicationContext.h"
#include "core/ExponentialBackoffHandler.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/AnalyicsClient.h"
#include "signin/SignInStateMachine.h"
#include "ui/AlertData.h"
#include "ui/ContainerUIClient.h"
#include "ui/NotificationsFilter.h"
#include "ui/PanelsBLManager.h"
#include "ui/TrayNotificationData.h"

// The handlers of the broker messages that the dispatch reaches. Each answers whether it took the message; the
// dispatch does not look.

namespace {

constexpr Log kLog{"CorvaneClient"};

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// Whether a file-sync reply reports success: its `/message/status` reads exactly "success". Empty when the payload
/// does not parse.
std::optional<bool> replySucceeded(const std::string& payload) {
  const XmlReader reply(payload);
  if (!reply) return std::nullopt;
  return reply.text("/message/status") == "success";
}

std::string localized(const std::string& key) {
  return context().sendSyncMessageToContainerUI("GetLocalizedString", XmlBuilder("localize").add("key", key).str(),
                                                false);
}

/// Whether the back-off lets this caller's token failure through. The first report of a caller always passes.
bool backoffAllows(const std::string& caller) {
  ApplicationContext& app = context();
  const TamselUtils::AutoAcquireCriticalSection lock(app.m_backoffLock);
  kLog.info("Performing Exponential Backoff for %s", caller.c_str());
  const auto found = app.m_backoffDataMap.find(caller);
  if (found == app.m_backoffDataMap.end()) {
    kLog.trace("Exponential Backoff: caller made authorise call for the first time.");
    app.m_backoffDataMap.emplace(caller, std::make_unique<ExponentialBackoffHandler>(app.m_maxLockoutInSec.load()));
    return true;
  }
  kLog.trace("Exponential Backoff: caller has already made authorise calls");
  ExponentialBackoffHandler& backoff = *found->second;
  if (!backoff.canContinueCall()) {
    kLog.trace("Exponential Backoff: This call is denied.");
    return false;
  }
  kLog.trace("Exponential Backoff: This call is allowed.");
  backoff.updateLastCallTimestamp();
  backoff.updateCurrentLockout();
  return true;
}

}  // namespace

bool CorvaneClient::onTidewellStartedUp(const MessageObject& /*message*/) {
  context().getTidewellHandler()->handleTidewellStartedUp();
  return true;
}

bool CorvaneClient::onTidewellSignedOut(const MessageObject& /*message*/) {
  context().getSignInStateMachineObj()->setTidewellSignOutAckReceivedStatus(true);
  return true;
}

bool CorvaneClient::onTidewellShuttingDown(const MessageObject& message) {
  replySucceeded(message.xmlData);  // nothing depends on it
  return true;
}

bool CorvaneClient::onAuthFailed(const MessageObject& message) {
  kLog.info("onBroadCastAuthFailed Called.");
  SignInStateMachine& signIn = *context().getSignInStateMachineObj();
  if (signIn.getCurrentSignInState() != SignInStateMachine::SIGNED_IN_STATE) {
    kLog.trace("SignIn/FetchingAccessToken workflow already in progress. Ignoring authorizeUser call");
    return true;
  }
  if (!context().m_performExponentialBackoff) {
    kLog.info("Not performing any Exponential Backoff.");
  } else if (!backoffAllows(message.sourceID + message.sourceVersion)) {
    return true;
  }
  signIn.handleClientRequests(SignInStateMachine::AUTHORISE_USER_WORKFLOW);
  return true;
}

bool CorvaneClient::onTidewellTerminateResponse(const MessageObject& message) {
  kLog.info("Inside: onTidewellTerminateResponse");
  if (const std::optional<bool> acknowledged = replySucceeded(message.xmlData)) {
    context().setTidewellQuitAckReceivedStatus(*acknowledged);
  }
  return true;
}

bool CorvaneClient::onNetworkPreferencesResponse(const MessageObject& message) {
  context().getPanelsBLManager()->onNetworkPreferencesResponse(message.xmlData);
  AnalyicsClient(&context()).saveNetworkPrefs(message.xmlData);
  return true;
}

bool CorvaneClient::onUpdateNetworkPreferencesResponse(const MessageObject& message) {
  AnalyicsClient(&context()).saveNetworkPrefs(message.xmlData);
  return true;
}

bool CorvaneClient::onTidewellPingResponse(const MessageObject& message) {
  if (replySucceeded(message.xmlData) != true) return true;
  ProcessManager::GetInstance()->pingResponse(FILE_SYNC_PING);
  // The first answer after a launch stands for a start-up report that the process may never send.
  if (context().m_firstTidewellPingPending.exchange(false)) {
    context().getTidewellHandler()->handleSignInForTidewellOnPingResponse();
  }
  return true;
}

bool CorvaneClient::onTidewellShowInfoNotification(const MessageObject& message) {
  if (!context().getNotificationFilter()->canShowNotification("files.notification")) return true;
  return showNotification(false, message);
}

bool CorvaneClient::onTidewellShowErrorNotification(const MessageObject& message) {
  showNotification(true, message);
  return true;
}

bool CorvaneClient::onShowNotification(const MessageObject& message) {
  if (context().getSelfUpdateStateMachineObj()->getCurrentSelfUpdateState() > SU_LAUNCH_UI_STATE) return true;
  TrayNotificationData notification;
  if (!fillExternalNotificationData(message, notification)) return false;
  showTrayNotification(notification);
  return true;
}

bool CorvaneClient::onModalStarted(const MessageObject& /*message*/) {
  context().m_modalIdle = false;
  AlertData waiting;
  waiting.visibilityState = AlertData::modal;
  waiting.showIcon = true;
  waiting.alertText = localized("$$$/TESSEL/waitingUserInput");
  context().getUIClient()->showAlert(waiting);
  return true;
}

bool CorvaneClient::onModalEnded(const MessageObject& /*message*/) {
  AlertData done;
  done.visibilityState = AlertData::hide_modal;
  context().getUIClient()->showAlert(done);
  context().m_modalIdle = true;
  return true;
}

// The companion process.
bool CorvaneClient::onPeltoStartedUp(const MessageObject& /*message*/) {
  return context().getPeltoHandler()->OnPeltoProcessStartedUp();
}
bool CorvaneClient::onPeltoPingResponse(const MessageObject& /*message*/) {
  return ProcessManager::GetInstance()->pingResponse(COMPANION_PROCESS_PING);
}
