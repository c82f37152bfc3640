#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "standins/host/Host.h"

namespace standins {

/// One observer registration: the notifications of a type and sub-type go to the namespace.
struct NotificationObserver {
  std::string type;
  std::string subtype;
  std::string nameSpace;

  bool operator==(const NotificationObserver&) const = default;
};

/// The host's notification engine, standing in for the real one: it keeps the observers that "RegisterObservers"
/// adds and "UnregisterObservers" removes, and records every request. Any thread may call it.
class NotificationEngineExtension {
public:
  static constexpr const char* kAppletID = "CaddoEngine";

  std::string answer(const HostMessage& message);
  std::vector<HostMessage> requests() const;
  /// The registrations in force, oldest first; one registered twice counts once.
  std::vector<NotificationObserver> observers() const;

private:
  mutable std::mutex m_mutex;  // guards what follows
  std::vector<HostMessage> m_requests;
  std::vector<NotificationObserver> m_observers;
};

}  // namespace standins
