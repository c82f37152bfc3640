#pragma once

#include <string>

class AlertData;
class ContainerUIClient;

/// Shows an alert through the UI client, which puts it in the scrim queue.
class ErrorDialogHandler {
public:
  explicit ErrorDialogHandler(ContainerUIClient* client) : m_client(client) {}

  void showAlertDialog(AlertData& alert);
  // Nothing calls these two; they only log.
  void triggerAcceptClick(const std::string& data);
  void triggerCancelClick(const std::string& data);

private:
  ContainerUIClient* m_client;  // not owned
};
