#pragma once

#include <string>

class MessageObject;
class TrayNotificationData;

/// The command-centre client.
// PENDING: registration with the broker and the dispatch of its messages
class CorvaneClient {
public:
  CorvaneClient() {}
  /// Dispatches a broker message by name to its handler.
  void handleCorvaneIncomingMessage(const MessageObject& /*message*/) {}
  /// Rebuilds a tray notification's title and message from the localisation keys that the request carries.
  // PENDING: the localisation of notification texts
  void fillNotificationData(bool /*isError*/, const std::string& /*requestXml*/, TrayNotificationData& /*data*/) {}
  /// Stops, wakes and joins the threads it started. Teardown calls it before anything is deleted.
  void stopThreads() {}
};
