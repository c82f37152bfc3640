#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/NativeThread.h"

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
/// the launcher side under `m_criticalSection`, which those calls take too.
// PENDING: the communication thread and its steps, the launch, the pipe bridge and the launcher's messages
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
  /// Starts a run on the communication thread, unless one is already under way.
  void initiateRunnelCommunication(std::string packageFolder);
  /// Asks the running run to cancel and waits for it a bounded time.
  void cancelCurrentInstallation();
  void retryClickedOnError();
  /// The update service's answer to the launch request. Acted on only while the thread waits for the service,
  /// tested under `m_criticalSection`, so a repeated answer changes nothing.
  void handleServiceResponse(std::string& responseXml);
  bool hasRunnelCommunicationStopped();

  /// The wait for the update service's answer timed out: a late answer is ignored.
  std::atomic<bool> m_serviceResponseTimedOut = false;

protected:
  /// Cancels a run in progress and joins the communication and launcher threads. The self-update machine calls it
  /// before its own members go, since the thread reads them.
  void stopCommunication();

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
  std::string m_runnelLaunchPath;
  std::vector<std::string> m_runnelLaunchArguments;
  bool m_isErrorWhileLaunchingRunnel = false;
  bool m_isErrorFromRunnel = false;
  bool m_isDestructing = false;
  std::string m_runnelPackagePath;
  bool m_isRetryingNetworkError = false;
  std::mutex m_criticalSection;  // a plain mutex: never taken twice on one thread
};

}  // namespace norvu::Hearthcore
