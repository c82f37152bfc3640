#include "standins/host/PushClientExtension.h"

#include <optional>

#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace standins {

std::string PushClientExtension::answer(const HostMessage& message) {
  const XmlReader request(message.xmlData);
  const bool fetch = request && request.text("/ZolmMessage/@action") == "GetDataByID";
  std::optional<HostMessage> data;
  {
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(message);
    if (!fetch) return "true";
    const auto found = m_notifications.find(request.text("/ZolmMessage/notification-ids/notification-id"));
    if (found == m_notifications.end()) return "true";
    data =
        HostMessage::toLibrary(request.text("/ZolmMessage/request-context"),
                               XmlBuilder("notification").add("id", found->first).add("payload", found->second).str());
    data->sourceID = kAppletID;
    data->sourceVersion = "1.0";
    data->isAsync = true;
  }
  m_deliver(std::move(*data));
  return "true";
}

std::vector<HostMessage> PushClientExtension::requests() const {
  const std::lock_guard lock(m_mutex);
  return m_requests;
}

void PushClientExtension::addNotification(const std::string& id, const std::string& payloadJson) {
  const std::lock_guard lock(m_mutex);
  m_notifications[id] = payloadJson;
}

}  // namespace standins
