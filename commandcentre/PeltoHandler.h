#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "commandcentre/ProcessManager.h"

class ApplicationContext;

/// Keeps the companion experience process running: starts the installed version, or has the broker start the
/// self-contained copy when none is installed; stops it with a terminate request and a short wait before it is
/// killed; and registers it with the watchdog under its own signal, with the heartbeat feature's settings.
///
/// No lock of its own: the fields are atomic, used from the host's delivering threads, the periodic refresh thread
/// (the watchdog calls the interface under its lock) and the component manager's threads. A termination blocks its
/// caller for up to about 10 s.
class PeltoHandler : public IProcessHandlerInterface {
public:
  static constexpr const char* kProcessName = "Norvu_PeltoProcess.node";
  static constexpr const char* kProductCode = "Pelto";
  static constexpr const char* kTerminateRequest = "peltoprocess.TerminateServiceRequest";
  static constexpr const char* kPingMessage = "peltoprocess.in.request.app.ping";

  explicit PeltoHandler(ApplicationContext* context) : m_appContext(context) {}

  void OnProcessPingMiss() override;
  void OnProcessPingMissThresholdReached() override;
  void OnProcessLaunched() override;
  /// Terminates and runs the process again; false when the install manager refused the launch.
  bool terminateApplication() override;
  bool isProcessAlreadyRunning() override { return m_processAlreadyRunning; }

  /// Starts the process unless it runs; false only when the install manager refused the launch.
  bool runPelto();
  void registerPeltoForLifecycleMgmt();
  /// Stops the process without running it again; always true.
  bool _terminateApplication();
  void restartPelto();
  bool launchPeltoWelcomeProcess(bool restart);
  /// The process reported start-up: pinging starts.
  bool OnPeltoProcessStartedUp();
  /// The heartbeat feature's settings, and whether the heartbeat is on.
  void parsePeltoUserContextData(const std::string& featureXml, bool enabled);
  bool isPeltoProcessInstalled();

  std::int32_t pingInterval() const { return m_pingInterval; }
  std::int32_t pingMissThreshold() const { return m_pingMissThreshold; }
  std::int32_t maxExponentialBackoff() const { return m_maxExponentialBackoff; }
  bool startedUp() const { return m_startedUp; }

private:
  void terminate();
  void registerWithWatchdog();

  std::atomic<std::int32_t> m_pingMissThreshold = 4;
  std::atomic<std::int32_t> m_maxExponentialBackoff = 128;
  std::atomic<std::int32_t> m_pingInterval = 15000;  // ms
  ApplicationContext* m_appContext;                  // not owned; outlives the handler
  std::atomic<bool> m_startedUp = false;
  std::atomic<bool> m_processAlreadyRunning = false;
  std::atomic<bool> m_heartbeatEnabled = true;
};
