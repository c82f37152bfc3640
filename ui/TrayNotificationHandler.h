#pragma once

class ContainerUIClient;
class TrayNotificationData;

/// Hands tray notifications to the native container UI. Any thread may call it.
class TrayNotificationHandler {
public:
  /// Keeps the client, which outlives it.
  explicit TrayNotificationHandler(ContainerUIClient* client) : m_client(client) {}

  /// The record's action receiver goes out unchanged.
  bool showTrayNotification(TrayNotificationData& data);
  /// A click needs nothing of the library.
  void triggerClickAction() {}

private:
  ContainerUIClient* m_client;  // not owned
};
