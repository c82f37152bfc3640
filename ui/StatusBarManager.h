#pragma once

class ContainerUIClient;
class StatusBarData;

/// Shows and hides the status bar through the UI client. Any thread may call it.
class StatusBarManager {
public:
  /// Keeps the client, which outlives it.
  explicit StatusBarManager(ContainerUIClient* client) : m_client(client) {}

  /// The record's action receiver goes out as the sender wrote it.
  bool showStatusBar(StatusBarData& data);
  bool hideStatusBar();

private:
  ContainerUIClient* m_client;  // not owned
};
