#include "ui/NotificationsFilter.h"

#include "core/PrefsManagerWrapper.h"

NotificationsFilter::NotificationsFilter(const std::map<std::string, std::string>& kinds, ExternalGatewayBase* gateway,
                                         const PrefsManagerClientInfo& info)
    : m_kinds(kinds) {
  PrefsManagerClientInfo copy = info;
  m_prefs = std::make_unique<PrefsManagerWrapper>(gateway, copy);
}

NotificationsFilter::~NotificationsFilter() = default;

bool NotificationsFilter::canShowNotification(const std::string& kind) {
  const auto found = m_kinds.find(kind);
  if (found == m_kinds.end()) return false;
  std::string value;
  m_prefs->getValue(found->second, "1", value, false);
  return value == "1";
}
