#pragma once

#include <string>

class ExternalGatewayBase;

/// The source of the tray-notification requests.
struct NotificationManagerClientInfo {
  std::string sourceID;
  std::string sourceVersion;
  std::string sourceInstanceID;
};

/// Tray notifications through the host's extension.
// PENDING: the tray-notification requests
class NotificationManagerClient {
public:
  NotificationManagerClient(ExternalGatewayBase* gateway, const NotificationManagerClientInfo& info)
      : m_gateway(gateway), m_info(info) {}

  const NotificationManagerClientInfo& info() const { return m_info; }

private:
  ExternalGatewayBase* m_gateway;  // not owned
  NotificationManagerClientInfo m_info;
};
