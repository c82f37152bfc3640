#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/CounterUtil.h"
#include "os/Immortal.h"
#include "platform/threads/NativeCriticalSection.h"

/// What a watched process's handler does for the watchdog. The watchdog calls the first four under its own lock,
/// so none of them may call back into `ProcessManager`.
class IProcessHandlerInterface {
public:
  /// A tick found the previous ping unanswered.
  virtual void OnProcessPingMiss() = 0;
  /// More pings went unanswered than the process's tolerance.
  virtual void OnProcessPingMissThresholdReached() = 0;
  /// A relaunch started the process again.
  virtual void OnProcessLaunched() = 0;
  /// Stops the hung process and starts it again; true when it was started.
  virtual bool terminateApplication() = 0;
  virtual bool isProcessAlreadyRunning() = 0;

protected:
  ~IProcessHandlerInterface() = default;  // handlers are owned and deleted as what they are
};

/// Keeps the sibling processes alive: on each firing of a process's timer signal it pings the process through the
/// broker and counts the pings that went unanswered. Past the tolerance it first widens the tolerance (doubling a
/// back-off factor) while the process still runs, and has the handler relaunch it once the factor is at its maximum,
/// or at once when the process is gone.
///
/// One process-wide instance, which outlives the library's contexts: teardown forgets the entries before it deletes
/// their handlers. `m_lock` guards the map and every entry and is not recursive. A tick runs inside the timer
/// registry's pass, holding the registry's lock; so whatever changes the registry here takes the registry's lock
/// before the watchdog's.
class ProcessManager {
public:
  struct ProcessData {
    ProcessData(std::string processName, std::string appId, std::string pingMessage, std::int64_t pingInterval,
                std::int32_t pingMissThreshold, std::int32_t maxExponentialBackoff, bool enabled,
                IProcessHandlerInterface* handler);

    /// How many unanswered pings pass before the watchdog acts; in 64 bits, so that no factor overflows it.
    std::int64_t tolerance() const;

    IProcessHandlerInterface* handler;  // not owned; may be null
    std::int64_t pingInterval;          // ms between ticks
    std::int32_t pingMissThreshold;
    std::int32_t pingMissCount = 0;
    std::int32_t exponentialBackoff = 1;
    std::int32_t maxExponentialBackoff;
    std::string processName;
    std::string appId;  // the broker target of the ping
    std::string pingMessage;
    bool enabled;
  };

  static ProcessManager* GetInstance();

  /// Always true. A signal that already has an entry keeps it, and its values.
  bool registerProcess(const std::string& processName, const std::string& appId, const std::string& pingMessage,
                       std::int64_t pingInterval, std::int32_t pingMissThreshold, std::int32_t maxExponentialBackoff,
                       bool enabled, IProcessHandlerInterface* handler, periodicSignal signal);
  /// Always true. Stops the signal's timer and forgets the entry.
  bool unregisterProcess(periodicSignal signal);
  /// Re-times the signal's timer when a value changed, and in any case starts counting afresh; false when the signal
  /// has no entry.
  bool updatePingParameters(periodicSignal signal, std::int64_t pingInterval, std::int32_t pingMissThreshold,
                            std::int32_t maxExponentialBackoff);
  /// The process answered: always true.
  bool pingResponse(periodicSignal signal);
  bool setPeriodicPingEnabled(periodicSignal signal);
  /// Forgets every entry without touching the timer registry, which goes with the context; teardown calls it before
  /// the handlers are deleted.
  void unregisterAllProcesses();

  /// The registry's callback: one tick for the item's signal.
  static void HandlePeriodicPing(counterItem& item);

  /// Relaunches the process of `data` through its handler. Takes no lock; false only when the handler could not start
  /// the process.
  bool launchProcess(ProcessData& data);

private:
  ProcessManager() = default;
  friend class os::Immortal<ProcessManager>;

  void tick(periodicSignal signal);

  TamselUtils::NativeCriticalSection m_lock;  // plain mutex; guards m_processes and every entry
  std::map<periodicSignal, ProcessData> m_processes;
};
