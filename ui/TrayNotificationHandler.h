#pragma once

class ContainerUIClient;

/// Tray notification records.
// PENDING: the tray-notification commands
class TrayNotificationHandler {
public:
  explicit TrayNotificationHandler(ContainerUIClient* /*client*/) {}
};
