#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "commandcentre/ProcessManager.h"

class ApplicationContext;

/// The life of the file-sync process: launched through the product-install-manager library, pinged by the watchdog
/// under its own signal, asked to quit with a shutdown request and killed when it outstays the wait, and told about
/// the signed-in user once it reports start-up.
///
/// No lock of its own: its flags and counter are atomic, written and read from the host's delivering threads, the
/// workflow threads and the periodic refresh thread (the watchdog calls the interface under the watchdog's lock).
/// A termination blocks its caller for up to about 200 s, in one-second sleeps of the library's clock.
class TidewellHandler : public IProcessHandlerInterface {
public:
  static constexpr const char* kProcessName = "Tidewell";
  static constexpr const char* kProductCode = "TIDEWELL";
  static constexpr const char* kPingMessage = "sync.in.request.app.ping";
  /// What `runTidewell` writes to its status when no version is installed.
  static constexpr int kNotInstalled = 199;

  explicit TidewellHandler(ApplicationContext* context);
  /// Unloads the product-install-manager library.
  ~TidewellHandler();
  TidewellHandler(const TidewellHandler&) = delete;
  TidewellHandler& operator=(const TidewellHandler&) = delete;

  // The watchdog's side.
  void OnProcessPingMiss() override;
  void OnProcessPingMissThresholdReached() override;
  void OnProcessLaunched() override;
  /// Terminates and launches again; true when the process was started.
  bool terminateApplication() override;
  bool isProcessAlreadyRunning() override { return m_processAlreadyRunning; }

  /// A launch; a relaunch (after the first launch) asks a running process to quit first. Returns `runTidewell`'s.
  bool launchTidewell(int& status, bool relaunch);
  /// Starts the installed version unless one runs; with `killRunning` running ones are killed first. False when
  /// none is installed (status 199) or the install manager refused the launch (its code in status).
  bool runTidewell(int& status, bool killRunning);
  /// The shutdown request ("update" or "quit") and the wait for the process to go; see the wait below.
  bool terminateTidewellApplication(bool kill, bool forUpdate);
  /// Waits up to 100 s for the acknowledgement or the exit; then, with `kill`, kills and waits up to 100 s more.
  /// False only when neither came and `kill` is false.
  bool waitForQuitAckAndQuittingTidewell(bool kill);
  /// Waits about 2 s for the acknowledgement or the exit, sending and killing nothing.
  bool waitForTidewellQuitAckForSelfUpdate();
  /// Terminates, and leaves the relaunch to the watchdog or a later registration.
  void restartTidewell();
  void postLaunchHook();
  /// Launches the process unless it started up or runs, and registers it with the watchdog; always true.
  bool registerTidewellLifecycle(int& status);
  bool unregisterTidewellLifefcycle();
  /// With `useServerPingParams`, the heartbeat feature's interval, threshold and maximum back-off; else the
  /// defaults. Passed on to the watchdog in either case.
  void parseTidewellPingPrefs(bool useServerPingParams, const std::string& featureXml);
  /// The process reported its start-up. Served unless a ping answer already stood for the report of the same running
  /// instances; the report of an instance started since (by the library or not) is served.
  void handleTidewellStartedUp();
  void handleSignInForTidewell();
  void handleSignInForTidewellOnPingResponse();
  /// The signed-in user's account, token and proxy credentials; never logged, nor by the host.
  void sendSignInEventToTidewell() const;
  void sendInvalidateUserProfileEventToTidewell() const;
  void resetTidewellStartUpParams();
  bool isTidewellInstalled();
  bool isTidewellProcessRunning();
  /// The pings missed since the last read with `reset`.
  std::int64_t getPingMissCount(bool reset);
  void sendTidewellStateAnalytics(const std::string& state, const std::map<std::string, std::string>& attributes);

  std::int64_t pingInterval() const { return m_pingInterval; }
  std::int32_t pingMissThreshold() const { return m_pingMissThreshold; }
  std::int32_t maxExponentialBackoff() const { return m_maxExponentialBackoff; }
  bool startedUp() const { return m_startedUp; }

private:
  void registerWithWatchdog();
  /// Forgets the start-up of the instance last launched or terminated.
  void forgetStartUp();
  /// Enables its pings and tells the process, the components and the broker that it has started.
  void serveStartUp();

  std::atomic<std::int64_t> m_pingMissCount = 0;
  std::atomic<std::int64_t> m_pingInterval = 15000;  // ms
  std::atomic<std::int32_t> m_pingMissThreshold = 1;
  std::atomic<std::int32_t> m_maxExponentialBackoff = 128;
  ApplicationContext* m_appContext;  // not owned; outlives the handler
  std::mutex m_startUpMutex;         // guards the two fields below, so that a report and a ping answer decide once
  std::atomic<bool> m_startedUp = false;
  /// The instances whose report a ping answer stood for, until a report comes; empty when none was found running,
  /// so that the next report is served rather than lost.
  std::vector<std::int64_t> m_answeredByPing;
  std::atomic<bool> m_processAlreadyRunning = false;
  std::atomic<bool> m_firstLaunch = true;
};
