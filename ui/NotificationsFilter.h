#pragma once

#include <map>
#include <string>

class ExternalGatewayBase;
struct PrefsManagerClientInfo;

/// Decides which notification types may be shown.
// PENDING: the preference checks
class NotificationsFilter {
public:
  NotificationsFilter(const std::map<std::string, std::string>& /*prefskeys*/, ExternalGatewayBase* /*gateway*/,
                      const PrefsManagerClientInfo& /*info*/) {}
};
