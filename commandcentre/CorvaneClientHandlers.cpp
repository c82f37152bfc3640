#include "commandcentre/CorvaneClient.h"
#include "core/MessageObject.h"

// The handlers of the broker messages that the dispatch reaches. Each answers whether it took the message; the
// dispatch does not look.

// PENDING: the file-sync process's broadcasts and replies, and the notification and modal requests
bool CorvaneClient::onTidewellStartedUp(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onTidewellSignedOut(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onTidewellShuttingDown(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onAuthFailed(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onTidewellTerminateResponse(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onNetworkPreferencesResponse(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onUpdateNetworkPreferencesResponse(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onTidewellPingResponse(const MessageObject& /*message*/) {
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

// PENDING: the companion process's start-up and ping answers
bool CorvaneClient::onPeltoStartedUp(const MessageObject& /*message*/) {
  return false;
}
bool CorvaneClient::onPeltoPingResponse(const MessageObject& /*message*/) {
  return false;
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
