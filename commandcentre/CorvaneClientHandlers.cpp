#include "commandcentre/CorvaneClient.h"
#include "commandcentre/PeltoHandler.h"
#include "commandcentre/ProcessManager.h"
#include "commandcentre/TidewellHandler.h"
#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr Log kLog{"CorvaneClient"};

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// A reply of the file-sync process that parsed: whether its status is exactly "success".
struct ReplyStatus {
  bool parsed = false;
  bool success = false;
};
ReplyStatus replyStatus(const MessageObject& message) {
  const XmlReader payload(message.xmlData);
  return {static_cast<bool>(payload), payload && payload.text("/message/status") == "success"};
}

}  // namespace

// The handlers of the broker messages that the dispatch reaches. Each answers whether it took the message; the
// dispatch does not look.

// The file-sync process's start-up, quit acknowledgement and ping answers.
bool CorvaneClient::onTidewellStartedUp(const MessageObject& /*message*/) {
  context().getTidewellHandler()->handleTidewellStartedUp();
  return true;
}

bool CorvaneClient::onTidewellTerminateResponse(const MessageObject& message) {
  kLog.info("Inside: onTidewellTerminateResponse");
  const ReplyStatus status = replyStatus(message);
  if (!status.parsed) return false;
  context().setTidewellQuitAckReceivedStatus(status.success);
  return true;
}

bool CorvaneClient::onTidewellPingResponse(const MessageObject& message) {
  if (!replyStatus(message).success) return false;
  ProcessManager::GetInstance()->pingResponse(FILE_SYNC_PING);
  // The first answer after a launch stands in for a start-up report that never came.
  if (context().m_firstTidewellPingPending.exchange(false)) {
    context().getTidewellHandler()->handleSignInForTidewellOnPingResponse();
  }
  return true;
}

// PENDING: the file-sync process's other broadcasts and replies, and the notification and modal requests
bool CorvaneClient::onTidewellSignedOut(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onTidewellShuttingDown(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onAuthFailed(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onNetworkPreferencesResponse(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onUpdateNetworkPreferencesResponse(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onTidewellShowInfoNotification(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onTidewellShowErrorNotification(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onShowNotification(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onModalStarted(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onModalEnded(const MessageObject& /*message*/) {
  return false;
}

// PENDING: the configuration and feature-data requests
bool CorvaneClient::onGetConfigParamsRequest(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onGetFeatureDataByDomainRequest(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onGetFeatureDataByIDRequest(const MessageObject& /*message*/) {
  return false;
}

// The companion process's start-up and ping answers; any payload counts as an answer.
bool CorvaneClient::onPeltoStartedUp(const MessageObject& /*message*/) {
  return context().getPeltoHandler()->OnPeltoProcessStartedUp();
}
bool CorvaneClient::onPeltoPingResponse(const MessageObject& /*message*/) {
  return ProcessManager::GetInstance()->pingResponse(COMPANION_PROCESS_PING);
}

// PENDING: the tray-notification answers
bool CorvaneClient::onSendNotificationResponse(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onExternalSendNotificationResponse(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onSendUpdateNotificationResponse(const MessageObject& /*message*/) {
  return false;
}

// PENDING: the proxy prompts and the release notes
bool CorvaneClient::onPromptProxySettingsRequest(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onTidewellBroadCastProxyFailed(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onQueryProxySettingsRequest(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onReleaseNotes(const MessageObject& /*message*/) {
  return false;
}
