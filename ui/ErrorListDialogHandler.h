#pragma once

class AlertWithListData;
class ContainerUIClient;

/// Alerts with a list.
// PENDING: the alert-list commands
class ErrorListDialogHandler {
public:
  explicit ErrorListDialogHandler(ContainerUIClient* /*client*/) {}
  void showListErrors(AlertWithListData& /*data*/) {}
};
