#pragma once

class AlertWithListData;
class ContainerUIClient;

/// Shows an alert with a list straight through the UI client; these do not pass through the scrim queue.
class ErrorListDialogHandler {
public:
  explicit ErrorListDialogHandler(ContainerUIClient* client) : m_client(client) {}

  void showListErrors(AlertWithListData& alert);

private:
  ContainerUIClient* m_client;  // not owned
};
