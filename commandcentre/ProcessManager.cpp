#include "commandcentre/ProcessManager.h"

#include <utility>

// PENDING: the watchdog's entries, ticks and relaunches; until they are built nothing is watched or pinged.

ProcessManager::ProcessData::ProcessData(std::string processName, std::string appId, std::string pingMessage,
                                         std::int64_t pingInterval, std::int32_t pingMissThreshold,
                                         std::int32_t maxExponentialBackoff, bool enabled,
                                         IProcessHandlerInterface* handler)
    : handler(handler),
      pingInterval(pingInterval),
      pingMissThreshold(pingMissThreshold),
      maxExponentialBackoff(maxExponentialBackoff),
      processName(std::move(processName)),
      appId(std::move(appId)),
      pingMessage(std::move(pingMessage)),
      enabled(enabled) {}

std::int64_t ProcessManager::ProcessData::tolerance() const {
  return static_cast<std::int64_t>(exponentialBackoff) * pingMissThreshold;
}

ProcessManager* ProcessManager::GetInstance() {
  static os::Immortal<ProcessManager> instance;
  return &*instance;
}

bool ProcessManager::registerProcess(const std::string&, const std::string&, const std::string&, std::int64_t,
                                     std::int32_t, std::int32_t, bool, IProcessHandlerInterface*, periodicSignal) {
  return true;
}
bool ProcessManager::unregisterProcess(periodicSignal) {
  return true;
}
bool ProcessManager::updatePingParameters(periodicSignal, std::int64_t, std::int32_t, std::int32_t) {
  return false;
}
bool ProcessManager::pingResponse(periodicSignal) {
  return true;
}
bool ProcessManager::setPeriodicPingEnabled(periodicSignal) {
  return true;
}
void ProcessManager::unregisterAllProcesses() {}
void ProcessManager::HandlePeriodicPing(counterItem&) {}
bool ProcessManager::launchProcess(ProcessData&) {
  return false;
}
void ProcessManager::tick(periodicSignal) {}
