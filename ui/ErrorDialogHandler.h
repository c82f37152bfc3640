#pragma once

class ContainerUIClient;

/// Alerts.
// PENDING: the alert commands
class ErrorDialogHandler {
public:
  explicit ErrorDialogHandler(ContainerUIClient* /*client*/) {}
};
