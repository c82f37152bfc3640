#pragma once

#include <map>
#include <memory>
#include <string>

class ExternalGatewayBase;
class PrefsManagerWrapper;
struct PrefsManagerClientInfo;

/// Decides from a user preference whether a kind of notification may be shown. Any thread may call it.
class NotificationsFilter {
public:
  /// Keeps a reference to `kinds` (notification kind to preference key), which outlives the filter.
  NotificationsFilter(const std::map<std::string, std::string>& kinds, ExternalGatewayBase* gateway,
                      const PrefsManagerClientInfo& info);
  ~NotificationsFilter();

  /// False for a kind without a preference, and when the preferences extension does not answer "1".
  bool canShowNotification(const std::string& kind);

private:
  const std::map<std::string, std::string>& m_kinds;
  std::unique_ptr<PrefsManagerWrapper> m_prefs;
};
