#include "standins/host/NotificationEngineExtension.h"

#include <algorithm>

#include "platform/xml/XmlReader.h"

namespace standins {

std::string NotificationEngineExtension::answer(const HostMessage& message) {
  const XmlReader request(message.xmlData);
  std::vector<NotificationObserver> named;
  for (const XmlNode& pair : request.nodes("/data/observersList")) {
    named.push_back({pair.text("type"), pair.text("subtype"), request.text("/data/namespace")});
  }
  const std::lock_guard lock(m_mutex);
  m_requests.push_back(message);
  if (message.message == "RegisterObservers") {
    if (!request || named.empty() || request.text("/data/namespace").empty()) return "false";
    for (const NotificationObserver& observer : named) {
      if (std::ranges::find(m_observers, observer) == m_observers.end()) m_observers.push_back(observer);
    }
    return "true";
  }
  if (message.message == "UnregisterObservers") {
    for (const NotificationObserver& observer : named) std::erase(m_observers, observer);
    return "true";
  }
  return "";
}

std::vector<HostMessage> NotificationEngineExtension::requests() const {
  const std::lock_guard lock(m_mutex);
  return m_requests;
}

std::vector<NotificationObserver> NotificationEngineExtension::observers() const {
  const std::lock_guard lock(m_mutex);
  return m_observers;
}

}  // namespace standins
