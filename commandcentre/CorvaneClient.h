#pragma once

#include <map>
#include <string>

class MessageObject;
class TrayNotificationData;

/// The library's side of the conversation with the command-centre broker: the registration of the message types the
/// library takes, the dispatch of those the host forwards, and the events that tell the sibling processes about the
/// library's life. Everything goes out through the context's `CmdCntrClient`.
///
/// The handler table is filled by the constructor and only read afterwards, so the dispatch takes no lock; each
/// handler takes what it needs. Every operation runs on its caller's thread.
class CorvaneClient {
public:
  /// The root element of a simple payload; any other value writes `response`.
  enum MsgType { eRequest = 0, eMessage = 1, eResponse = 2 };

  CorvaneClient();

  /// Registers the library's message types with the broker. Fire and forget: always "Success".
  std::string init();
  /// Calls the handler of the message's name; a name without one is dropped.
  void handleCorvaneIncomingMessage(const MessageObject& message);

  /// Writes a `request`, `message` or `response` document into `out`: `status` unless empty, `type`, `requestid` (a
  /// new GUID when empty) and, when asked, the cached proxy credentials under `preferences`.
  void getSimpleXmlData(int msgType, const std::string& type, const std::string& status, bool addProxyPreferences,
                        const std::string& requestID, std::string& out);
  void sendSimpleRequestToProcess(const std::string& message, const std::string& targetID);
  void sendSimpleRequestMessageToProcess(const std::string& message, const std::string& targetID);
  void sendSimpleRequestMessage(const std::string& message);
  void sendSimpleMessage(const std::string& message, const std::string& status, bool broadcast);
  /// The watchdog's ping of one process.
  void ping(const std::string& appID, const std::string& pingMessage);
  /// To the notification engine, asynchronously.
  void sendMessageToZolm(const std::string& message, const std::string& payload);

  // Events for the sibling processes. The access token and the proxy credentials travel in clear in these bodies,
  // as the peers expect; the messages that hold them are sent with host logging off.
  void startedUp();
  void launched();
  void shuttingDown();
  void signedIn(const std::string& name, const std::string& email, const std::string& userID,
                const std::string& accessToken, const std::string& profile, const std::string& proxyUser,
                const std::string& proxyPassword);
  void signedOut();
  void updateUserProfile(const std::string& name, const std::string& email, const std::string& userID,
                         const std::string& accessToken, const std::string& profile);
  void invalidateUserProfile();
  void proxyCrendentialsUpdated();
  void proxyInputCancelled(const std::string& initiatorXml);
  void proxyPromptReceivedConfirmation(const std::string& initiatorXml);
  /// Asks a process to quit and blocks until it has gone, killing it if it outstays the wait.
  void terminateApplicationWithId(const std::string& targetID, const std::string& processName,
                                  const std::string& quitRequest, int waitCount);
  /// Posts the app-updated notification through the push-notification client.
  void sendSelfUpdatedNotificationToZolm(bool autoUpdate);
  void goingOnline() {}
  void goingOffline() {}
  void getNetworkPreferences() {}
  void updateNetworkPreferences(const std::string&) {}

  /// A process's access token was refused: unless sign-in is busy, and as far as the sender's back-off allows, asks
  /// sign-in for a fresh token. Also the host's own notice of a failed authentication. Always true.
  bool onAuthFailed(const MessageObject& message);

  /// Asks the broker to deliver in broadcast mode.
  void setTorvelBroadcastMode();

  // Tray notifications for sibling processes. A shown record names the message that comes back when the user acts
  // on it, and carries the context that the answer is built from.
  /// Shows a file-sync notification, unless a self-update shows its screen; false when the request does not parse.
  bool showNotification(bool isError, const MessageObject& message);
  /// Fills `data` from a file-sync request: titles as keys or labels, and the context to answer it with. False when
  /// the text does not parse.
  bool fillNotificationData(bool isError, const std::string& requestXml, TrayNotificationData& data);
  /// Fills `data` from another app's request, whose answer goes back to the message's source. False when the
  /// payload does not parse.
  bool fillExternalNotificationData(const MessageObject& message, TrayNotificationData& data);
  /// A command-centre modal has ended: hides the waiting-for-input scrim and marks the container idle again.
  bool onModalEnded(const MessageObject& message);
  /// Stops, wakes and joins the threads it started. Teardown calls it before anything is deleted.
  void stopThreads() {}

private:
  using Handler = bool (CorvaneClient::*)(const MessageObject&);

  // The file-sync process's broadcasts and replies, and the UI-side requests of other processes.
  bool onTidewellStartedUp(const MessageObject& message);
  bool onTidewellSignedOut(const MessageObject& message);
  bool onTidewellShuttingDown(const MessageObject& message);
  bool onTidewellTerminateResponse(const MessageObject& message);
  bool onNetworkPreferencesResponse(const MessageObject& message);
  bool onUpdateNetworkPreferencesResponse(const MessageObject& message);
  bool onTidewellPingResponse(const MessageObject& message);
  bool onTidewellShowInfoNotification(const MessageObject& message);
  bool onTidewellShowErrorNotification(const MessageObject& message);
  bool onShowNotification(const MessageObject& message);
  bool onModalStarted(const MessageObject& message);
  // Configuration and feature data.
  bool onGetConfigParamsRequest(const MessageObject& message);
  bool onGetFeatureDataByDomainRequest(const MessageObject& message);
  bool onGetFeatureDataByIDRequest(const MessageObject& message);
  // The companion process.
  bool onPeltoStartedUp(const MessageObject& message);
  bool onPeltoPingResponse(const MessageObject& message);
  // Answers of the tray-notification extension.
  bool onSendNotificationResponse(const MessageObject& message);
  bool onExternalSendNotificationResponse(const MessageObject& message);
  bool onSendUpdateNotificationResponse(const MessageObject& message);
  // Proxy prompts and release notes.
  bool onPromptProxySettingsRequest(const MessageObject& message);
  bool onTidewellBroadCastProxyFailed(const MessageObject& message);
  bool onQueryProxySettingsRequest(const MessageObject& message);
  bool onReleaseNotes(const MessageObject& message);

  std::string simplePayload(int msgType, const std::string& message, const std::string& status = "");
  /// Addresses the user's action to the container UI client and shows the record.
  void showTrayNotification(TrayNotificationData& notification);

  std::map<std::string, Handler> m_handlers;  // read-only after construction
};
