#include "commandcentre/ProcessManager.h"

#include <utility>

#include "commandcentre/CorvaneClient.h"
#include "core/ApplicationContext.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "selfupdate/SelfUpdateStateMachine.h"

namespace {

constexpr Log kLog{"ProcessManager"};

using TamselUtils::AutoAcquireCriticalSection;

CounterUtil& registry() {
  return *ApplicationContext::GetInstance()->getCounterUtil();
}

/// Whether the self-update keeps the signal's process from being pinged: the file-sync process pauses only while
/// an update installs, every other process while any self-update step runs.
bool heldBySelfUpdate(periodicSignal signal) {
  const int state = SelfUpdateStateMachine::getInstance()->getCurrentSelfUpdateState();
  if (signal == FILE_SYNC_PING) {
    return state == SU_START_UPDATE_STATE || state == SU_UPDATE_RUNNING_STATE;
  }
  return state != SU_EXIT_STATE;
}

bool isRunning(const std::string& processName) {
  return TamselUtils::ProcessUtils::GetUserProcessInstancesCount(processName, false) > 0;
}

void doubleBackoff(ProcessManager::ProcessData& data) {
  if (data.exponentialBackoff < data.maxExponentialBackoff) data.exponentialBackoff *= 2;
}

/// Has the handler stop and restart the process, the entry paused meanwhile; false only when the handler could not
/// start it. Without a handler only the count starts afresh.
bool relaunch(ProcessManager::ProcessData& data) {
  kLog.info("launchProcess %s", data.processName.c_str());
  data.enabled = false;
  bool launched = true;
  if (data.handler) {
    launched = data.handler->terminateApplication();
    if (launched) data.handler->OnProcessLaunched();
  }
  data.pingMissCount = 0;
  data.enabled = true;
  return launched;
}

}  // namespace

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
  static os::Immortal<ProcessManager> instance;  // the registry's pass on a host thread may still tick at exit
  return &*instance;
}

bool ProcessManager::registerProcess(const std::string& processName, const std::string& appId,
                                     const std::string& pingMessage, std::int64_t pingInterval,
                                     std::int32_t pingMissThreshold, std::int32_t maxExponentialBackoff, bool enabled,
                                     IProcessHandlerInterface* handler, periodicSignal signal) {
  CounterUtil& timers = registry();
  const AutoAcquireCriticalSection registryLock(timers.lock());
  const AutoAcquireCriticalSection lock(m_lock);
  if (m_processes.contains(signal)) return true;
  m_processes.emplace(signal, ProcessData(processName, appId, pingMessage, pingInterval, pingMissThreshold,
                                          maxExponentialBackoff, enabled, handler));
  timers.registerCallback(static_cast<unsigned long long>(pingInterval), &ProcessManager::HandlePeriodicPing, signal,
                          true, true);
  return true;
}

bool ProcessManager::unregisterProcess(periodicSignal signal) {
  CounterUtil& timers = registry();
  const AutoAcquireCriticalSection registryLock(timers.lock());
  const AutoAcquireCriticalSection lock(m_lock);
  if (m_processes.erase(signal) > 0) timers.unregisterCallback(signal);
  return true;
}

bool ProcessManager::updatePingParameters(periodicSignal signal, std::int64_t pingInterval,
                                          std::int32_t pingMissThreshold, std::int32_t maxExponentialBackoff) {
  kLog.info("Inside updatePingParameters");
  CounterUtil& timers = registry();
  const AutoAcquireCriticalSection registryLock(timers.lock());
  const AutoAcquireCriticalSection lock(m_lock);
  const auto found = m_processes.find(signal);
  if (found == m_processes.end()) {
    kLog.warn("Inside updatePingParameters | No process registered");
    return false;
  }
  ProcessData& data = found->second;
  if (data.pingInterval != pingInterval || data.pingMissThreshold != pingMissThreshold ||
      data.maxExponentialBackoff != maxExponentialBackoff) {
    kLog.info(
        "Inside updatePingParameters | Process:%s PingInterval(%lld->%lld) ThresholdMiss(%d->%d) "
        "MaxExponentialBackoff(%d->%d)",
        data.processName.c_str(), static_cast<long long>(data.pingInterval), static_cast<long long>(pingInterval),
        data.pingMissThreshold, pingMissThreshold, data.maxExponentialBackoff, maxExponentialBackoff);
    // The registry retires the signal's live item, so the one registered next is the only one that fires.
    timers.unregisterCallback(signal);
    data.pingInterval = pingInterval;
    data.pingMissThreshold = pingMissThreshold;
    data.maxExponentialBackoff = maxExponentialBackoff;
    timers.registerCallback(static_cast<unsigned long long>(pingInterval), &ProcessManager::HandlePeriodicPing, signal,
                            true, true);
  }
  kLog.info("Inside updatePingParameters | Process:%s Resetting pingMiss and exponentialBackoff",
            data.processName.c_str());
  data.pingMissCount = 0;
  data.exponentialBackoff = 1;
  return true;
}

bool ProcessManager::pingResponse(periodicSignal signal) {
  const AutoAcquireCriticalSection lock(m_lock);
  const auto found = m_processes.find(signal);
  if (found != m_processes.end()) {
    found->second.pingMissCount = 0;
    found->second.exponentialBackoff = 1;
  }
  return true;
}

bool ProcessManager::setPeriodicPingEnabled(periodicSignal signal) {
  const AutoAcquireCriticalSection lock(m_lock);
  const auto found = m_processes.find(signal);
  if (found != m_processes.end()) found->second.enabled = true;
  return true;
}

void ProcessManager::unregisterAllProcesses() {
  const AutoAcquireCriticalSection lock(m_lock);
  m_processes.clear();
}

void ProcessManager::HandlePeriodicPing(counterItem& item) {
  GetInstance()->tick(item.signal);
}

void ProcessManager::tick(periodicSignal signal) {
  const AutoAcquireCriticalSection lock(m_lock);
  const auto found = m_processes.find(signal);
  if (found == m_processes.end()) return;
  ProcessData& data = found->second;
  kLog.trace("periodicPing >> pingMissCount => %d for %s", data.pingMissCount, data.processName.c_str());
  if (heldBySelfUpdate(signal)) return;
  if (!data.enabled) {
    data.enabled = true;
    return;
  }

  const std::int32_t previous = data.pingMissCount++;
  if (previous > 0 && data.handler) data.handler->OnProcessPingMiss();
  if (data.pingMissCount <= data.tolerance()) {
    ApplicationContext::GetInstance()->getCorvaneClient()->ping(data.appId, data.pingMessage);
    return;
  }

  if (data.handler) data.handler->OnProcessPingMissThresholdReached();
  if (isRunning(data.processName)) {
    // Alive but silent: widen the tolerance and count again, until the back-off is at its maximum.
    data.pingMissCount = 0;
    if (data.exponentialBackoff < data.maxExponentialBackoff) return doubleBackoff(data);
  }
  kLog.info("PingMissCount crosses pingMissThreshold. Launching %s", data.processName.c_str());
  if (!relaunch(data)) kLog.info("Launch Process for %s Failed", data.processName.c_str());
  doubleBackoff(data);
}

bool ProcessManager::launchProcess(ProcessData& data) {
  return relaunch(data);
}
