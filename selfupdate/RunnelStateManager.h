#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "os/Stop.h"
#include "platform/threads/NativeThread.h"
#include "selfupdate/SelfUpdateUIManager.h"
#include "selfupdate/ipc/CommBridgeImpl.h"

namespace norvu::Hearthcore {

/// Where the launcher side of an update stands.
enum RunnelCommunicationState : int {
  RUNNEL_LAUNCH_STATE = 0,
  FALLBACK_RUNNEL_LAUNCH_STATE = 1,
  CHECK_ACK_STATE = 2,
  PROGRESS_FETCHING_STATE = 3,
  WAIT_FOR_QUIT_STATE = 4,
  CANCEL_STATE = 5,
  QUIT_STATE = 6,
  RUNNEL_SERVICE_NO_RESPONSE = 7,
  SERVICE_LAUNCHED_STATE = 8,
  RUNNEL_ERROR_STATE = 9,
};

/// What the communication thread does.
enum RunnelThreadState : int {
  THREAD_STOPPED = 0,
  THREAD_IN_ERROR = 1,
  THREAD_RUNNING = 2,
  THREAD_WAITING_FOR_SERVICE = 3,
};

enum RunnelCommunicationErrorType : int {
  RUNNEL_CONTAINER_ERROR = 0,  // found by this library
  RUNNEL_PROCESS_ERROR = 1,    // reported by the launcher
};

/// The library's own error codes; the launcher's are its own.
enum RunnelContainerErrorCode : std::int32_t {
  RUNNEL_ERROR_NONE = 1000,
  RUNNEL_ERROR_IPC = 1001,
  RUNNEL_ERROR_FATAL = 1002,
  RUNNEL_ERROR_LAUNCH_FAILED = 1003,
  RUNNEL_ERROR_ADMIN_PRIVILEDGE_REQUIRED = 1004,
};

/// One error of an update, and whether the user may retry it.
struct RunnelCommunicationErrorStruct {
  RunnelCommunicationErrorStruct() = default;
  RunnelCommunicationErrorStruct(RunnelCommunicationErrorType type, std::int32_t code, bool recoverable)
      : errorType(type), errorCode(code), isRecoverable(recoverable) {}

  /// {container, none, recoverable}.
  void resetErrorStruct() { *this = {}; }

  RunnelCommunicationErrorType errorType = RUNNEL_CONTAINER_ERROR;
  std::int32_t errorCode = RUNNEL_ERROR_NONE;
  bool isRecoverable = true;
};

/// Carries out the installation half of an update: fetches the launcher package, starts the launcher (through the
/// update service, or from a temporary copy), follows it over the pipe pair and quits the app when it has installed.
/// The self-update machine calls the public operations on the host's threads; a communication thread of its own steps
/// the launcher side under `m_criticalSection`, which those calls take too. The launcher thread only runs the
/// temporary copy and sets the two launch flags.
class RunnelStateManager {
public:
  RunnelStateManager();
  /// Cancels a run in progress and joins the communication thread.
  ~RunnelStateManager();
  RunnelStateManager(const RunnelStateManager&) = delete;
  RunnelStateManager& operator=(const RunnelStateManager&) = delete;

  /// Downloads the launcher package named in the version document; blocks until done. `packageFolder` is empty
  /// when nothing was found.
  void downloadLatestRunnel(std::string& packageFolder);
  /// True when the download could be started; `packageFolder` is set only when exactly one package file was found.
  bool downloadLumoRunnelPkg(std::string& packageFolder);
  /// Starts a run on the communication thread, unless one is already under way.
  void initiateRunnelCommunication(std::string packageFolder);
  /// Asks the running run to cancel and waits for it a bounded time.
  void cancelCurrentInstallation();
  /// After an error screen: sends the retry to an installing launcher and lets the thread step again.
  void retryClickedOnError();
  /// The update service's answer to the launch request. Acted on only while the thread waits for the service,
  /// tested under `m_criticalSection`, so a repeated or late answer changes nothing. Sets up the bridge under that
  /// lock, so that it never meets the fallback launch.
  void handleServiceResponse(std::string& responseXml);
  bool hasRunnelCommunicationStopped() const { return m_threadState == THREAD_STOPPED; }

  /// The wait for the update service's answer timed out: a late answer is ignored.
  std::atomic<bool> m_serviceResponseTimedOut = false;

protected:
  /// Cancels a run in progress and joins the communication and launcher threads, for good: no run starts after it.
  /// It waits for no write to the launcher, and ends those of other threads. The self-update machine calls it before
  /// its own members go, since the thread reads them.
  void stopCommunication();

  // The communication thread and its steps; each step runs under `m_criticalSection`.
  static void ThreadProc(void* manager);
  void handleCurrentState();
  bool handleRunnelLaunchState(RunnelCommunicationErrorStruct& error);
  void checkForACKPacket(RunnelCommunicationErrorStruct& error);
  void handleProgressFetchingState(RunnelCommunicationErrorStruct& error);
  void handleWaitForQuitState(RunnelCommunicationErrorStruct& error);
  void handleCancelState();
  /// Stores the preference, relaunches through the launcher when the service started it, and resets. The quit
  /// itself is sent by the thread once the lock is released (`m_quitRequested`).
  void handleQuitState();
  /// Shows the error (or, for the launcher's proxy error, the proxy dialog) and leaves the thread in error. With no
  /// UI running it cancels the update instead.
  void handleError(const RunnelCommunicationErrorStruct& error);
  void handleContainerError(const RunnelCommunicationErrorStruct& error, SelfUpdateUIManager::ErrorInfo& info);
  void handleRunnelError(const RunnelCommunicationErrorStruct& error, SelfUpdateUIManager::ErrorInfo& info,
                         bool& showProxyDialog);
  void changeCommunicationState(const RunnelCommunicationState& state);
  /// Asks the update service to start the launcher in update mode.
  void requestServiceLaunch();
  /// Sends "ForceQuit" to the library itself, synchronously.
  static void sendForceQuit();

  // The launch side.
  /// Copies the launcher app to a new folder in the temporary folder, sets a new `pipeName` and starts the copy on
  /// the launcher thread. False, with `error` saying 1003, when any of that fails.
  bool launchRunnelfromTemp(std::string& pipeName, RunnelCommunicationErrorStruct& error);
  /// Copies the launcher app, from the package when the maker signed it, else the one installed with the desktop
  /// app, to "<temporary folder>/<subFolder>/Starloom Installer.app".
  bool preRunnelLaunchingWork(std::string& copyPath, std::string& subFolder);
  /// Runs the copy and waits for it to end; `manager` is the state manager.
  static void RunnelLauncherThreadProc(void* manager);
  /// Makes a new bridge and waits, about 3 s a call and 33 calls at most, for the launcher to connect.
  bool establishIPCWithRunnel(RunnelCommunicationErrorStruct& error);
  /// One packet while the launcher installs: true for progress, false for an error or anything else.
  bool handleProgressPacket(const std::string& text, RunnelCommunicationErrorStruct& error);
  /// Returns the launch side to where it started: stops and joins the launcher thread, closes the bridge.
  void resetRunnelStateManager();
  /// The elevation applet's reply to a request to run `execPath` with `args`.
  std::string launchElevatedProcess(const std::string& execPath, const std::vector<std::string>& args,
                                    bool waitForFinish);
  void closeIPCConnection();
  /// Whether this thread or the whole manager was asked to stop: nothing is started from then on.
  bool stopping() const { return m_stopping.stop_requested() || os::stopRequested(); }
  void setErrorWhileRunnelLaunching() { m_isErrorWhileLaunchingRunnel = true; }
  void setErrorFromRunnel() { m_isErrorFromRunnel = true; }
  std::string getRunnelLaunchPath();
  std::vector<std::string> getRunnelLaunchArguments();

  /// `packagePath` when the launcher app in it carries the maker's signature, else "": what a launch may pass on as
  /// the package, since whoever is handed it runs what is inside.
  static std::string signedPackagePath(const std::string& packagePath);
  /// The arguments of the temporary-copy launch; false when the version document cannot be written for it.
  bool buildTempCopyArguments(const std::string& copyPath, const std::string& pipeName,
                              std::vector<std::string>& arguments);
  /// The arguments of the service launch.
  std::vector<std::string> buildServiceArguments();
  /// The arguments of the relaunch after the update, for the copy at `bundlePath`.
  std::vector<std::string> buildRelaunchArguments(const std::string& bundlePath);
  /// "--key=value" for each extra option of the update request, in key order, with the host's input XML path
  /// stored among them first. Every launch of the launcher ends with these.
  static std::vector<std::string> extraLaunchOptions();

  std::map<std::int32_t, std::string> m_errorCodeNames;
  std::int32_t m_ackPollCount = 0;
  std::int32_t m_quitPollCount = 0;
  bool m_launchedThroughService = false;
  std::string m_pipeName;
  RunnelCommunicationErrorStruct m_lastError;
  std::atomic<RunnelCommunicationState> m_currentState = RUNNEL_LAUNCH_STATE;
  std::atomic<RunnelThreadState> m_threadState = THREAD_STOPPED;
  TamselUtils::NativeThread m_communicationThread;
  TamselUtils::NativeThread m_launcherThread;
  std::mutex m_launchLock;  // guards the two fields below, which the launcher thread copies
  std::string m_runnelLaunchPath;
  std::vector<std::string> m_runnelLaunchArguments;
  // Set by the launcher thread, read by establishIPCWithRunnel between its calls.
  std::atomic<bool> m_isErrorWhileLaunchingRunnel = false;
  std::atomic<bool> m_isErrorFromRunnel = false;
  std::atomic<bool> m_isDestructing = false;
  std::string m_runnelPackagePath;
  /// A network error is on screen while the thread keeps stepping, so that the next progress replaces it.
  std::atomic<bool> m_isRetryingNetworkError = false;
  std::unique_ptr<CommBridgeImpl> m_commBridge;
  /// The cancel message reached the launcher.
  bool m_cancelSent = false;
  /// Set by the quit step; the thread sends the quit once it has let go of the lock, and ends.
  bool m_quitRequested = false;
  std::mutex m_criticalSection;  // a plain mutex: never taken twice on one thread
  /// Asked by stopCommunication before it takes any lock: ends the waits of whoever holds one, on any thread.
  std::stop_source m_stopping;
};

}  // namespace norvu::Hearthcore
