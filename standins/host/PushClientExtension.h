#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "standins/host/Host.h"

namespace standins {

/// The host's push-notification client, standing in for the real one. It records what the library posts, and
/// answers a "GetDataByID" request for a notification it holds with a data message, named as the request's
/// `request-context`, that goes to the library later through `deliver`. Any thread may call it; its lock is never
/// held while it delivers.
class PushClientExtension {
public:
  static constexpr const char* kAppletID = "PellamClient_CoreExt";
  using Deliver = std::function<void(HostMessage)>;

  explicit PushClientExtension(Deliver deliver) : m_deliver(std::move(deliver)) {}

  std::string answer(const HostMessage& message);
  std::vector<HostMessage> requests() const;
  /// A notification that a later "GetDataByID" fetches: its payload is JSON text.
  void addNotification(const std::string& id, const std::string& payloadJson);

private:
  const Deliver m_deliver;
  mutable std::mutex m_mutex;  // guards what follows
  std::vector<HostMessage> m_requests;
  std::map<std::string, std::string> m_notifications;
};

}  // namespace standins
