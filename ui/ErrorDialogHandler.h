#pragma once

class AlertData;
class ContainerUIClient;

/// Alerts.
// PENDING: the alert commands
class ErrorDialogHandler {
public:
  explicit ErrorDialogHandler(ContainerUIClient* /*client*/) {}
  void showAlertDialog(AlertData& /*alert*/) {}
};
