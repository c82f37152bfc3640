#pragma once

class ContainerUIClient;

/// The status bar.
// PENDING: status-bar commands
class StatusBarManager {
public:
  explicit StatusBarManager(ContainerUIClient* /*client*/) {}
};
