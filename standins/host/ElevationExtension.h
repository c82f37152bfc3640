#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "standins/host/Host.h"
#include "standins/host/UpdateService.h"

namespace standins {

/// The host's elevation extension, standing in for the real one without any rights of its own: it starts what it is
/// asked to as the current user, counts running processes by name under the root, and records every request. Any
/// thread may call it. The update service's requests go to the update service it hosts.
class ElevationExtension {
public:
  static constexpr const char* kAppletID = "ElevationManager_CoreExt";

  explicit ElevationExtension(UpdateService::Deliver deliverServiceAnswer)
      : m_updateService(std::move(deliverServiceAnswer)) {}
  UpdateService& updateService() { return m_updateService; }

  std::string answer(const HostMessage& message);
  std::vector<HostMessage> requests() const;
  /// What "IsStarloomHelperRunning" answers, and whether "LaunchStarloomHelper" succeeds.
  void setHelperRunning(bool running);

private:
  std::string createProcess(const std::string& request);
  std::string processCount(const std::string& request);

  mutable std::mutex m_mutex;  // guards what follows; never held while a process starts
  std::vector<HostMessage> m_requests;
  bool m_helperRunning = false;
  UpdateService m_updateService;
};

}  // namespace standins
