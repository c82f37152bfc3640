#pragma once

#include <string>

class ExternalGatewayBase;
class TrayNotificationData;

/// The source of the tray-notification requests.
struct NotificationManagerClientInfo {
  std::string sourceID;
  std::string sourceVersion;
  std::string sourceInstanceID;
};

/// The client of the host's tray-notification extension. Any thread may call it; it takes no lock, and each
/// request goes out on the caller's thread. Results are the extension's reply, "" when there is none.
class NotificationManagerClient {
public:
  /// Keeps the gateway, which outlives it.
  NotificationManagerClient(ExternalGatewayBase* gateway, const NotificationManagerClientInfo& info)
      : m_gateway(gateway), m_info(info) {}

  const NotificationManagerClientInfo& info() const { return m_info; }

  std::string sendMessageToTrayNotificationManager(const std::string& name, const std::string& data, bool isAsync);
  /// Fills each empty field of the record's receiver from this client's identity, in the caller's record, so a
  /// click calls back whoever asked, or else the library.
  std::string showTrayNotification(TrayNotificationData& data, bool isAsync, bool mainThread);
  std::string removeTrayNotification(const std::string& data, bool isAsync, bool mainThread);

private:
  std::string send(const std::string& name, const std::string& data, bool isAsync, bool mainThread) const;

  ExternalGatewayBase* m_gateway;  // not owned
  const NotificationManagerClientInfo m_info;
};
