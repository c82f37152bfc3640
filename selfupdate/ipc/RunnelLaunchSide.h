#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/NativeThread.h"
#include "selfupdate/RunnelStateManager.h"
#include "selfupdate/SelfUpdateUIManager.h"
#include "selfupdate/ipc/CommBridgeImpl.h"

namespace norvu::Hearthcore {

/// Starts the self-update launcher and joins it over the pipe pair: from a temporary copy of its app as a child
/// process, or after the update service has started it. The launcher state manager builds on it and steps it on its
/// communication thread under `m_criticalSection`; the service's answer and the user's retry arrive on the threads
/// that deliver them, and take that lock themselves.
class RunnelLaunchSide {
public:
  RunnelLaunchSide();
  /// Stops and joins the launcher thread and closes the bridge.
  ~RunnelLaunchSide();
  RunnelLaunchSide(const RunnelLaunchSide&) = delete;
  RunnelLaunchSide& operator=(const RunnelLaunchSide&) = delete;

  /// Copies the launcher app to a new folder in the temporary folder, sets a new `pipeName` and starts the copy on
  /// the launcher thread. False, with `error` saying 1003, when any of that fails.
  bool launchRunnelfromTemp(std::string& pipeName, RunnelCommunicationErrorStruct& error);
  /// Copies the launcher app, from the package when the maker signed it, else the one installed with the desktop
  /// app, to "<temporary folder>/<subFolder>/Starloom Installer.app".
  bool preRunnelLaunchingWork(std::string& copyPath, std::string& subFolder);
  /// Runs the copy and waits for it to end; `manager` is the launch side.
  static void RunnelLauncherThreadProc(void* manager);
  /// Makes a new bridge and waits, about 3 s a call and 33 calls at most, for the launcher to connect.
  bool establishIPCWithRunnel(RunnelCommunicationErrorStruct& error);
  /// The update service's answer to the launch request. Acted on only while the thread waits for it: a repeated or
  /// late answer changes nothing. Sets up the bridge under `m_criticalSection`, so that it never meets the fallback.
  void handleServiceResponse(std::string& responseXml);
  /// One packet while the launcher installs: true for progress, false for an error or anything else.
  bool handleProgressPacket(const std::string& text, RunnelCommunicationErrorStruct& error);
  void retryClickedOnError();
  /// Returns the launch side to where it started: stops and joins the launcher thread, closes the bridge.
  void resetRunnelStateManager();
  /// The elevation applet's reply to a request to run `execPath` with `args`.
  std::string launchElevatedProcess(const std::string& execPath, const std::vector<std::string>& args,
                                    bool waitForFinish);
  void closeIPCConnection();

  void setErrorWhileRunnelLaunching() { m_isErrorWhileLaunchingRunnel = true; }
  void setErrorFromRunnel() { m_isErrorFromRunnel = true; }
  std::string getRunnelLaunchPath();
  std::vector<std::string> getRunnelLaunchArguments();
  bool hasRunnelCommunicationStopped() const { return m_threadState == THREAD_STOPPED; }

  /// `packagePath` when the launcher app in it carries the maker's signature, else "": what a launch may pass on as
  /// the package, since whoever is handed it runs what is inside.
  static std::string signedPackagePath(const std::string& packagePath);
  /// The arguments of the temporary-copy launch; false when the version document cannot be written for it.
  bool buildTempCopyArguments(const std::string& copyPath, const std::string& pipeName,
                              std::vector<std::string>& arguments);
  /// "--key=value" for each extra option of the update request, in key order, with the host's input XML path
  /// stored among them first. Every launch of the launcher ends with these.
  static std::vector<std::string> extraLaunchOptions();

  std::atomic<bool> m_serviceResponseTimedOut = false;

protected:
  bool m_launchedThroughService = false;
  std::string m_pipeName;
  RunnelCommunicationErrorStruct m_lastError;
  std::atomic<RunnelCommunicationState> m_currentState = RUNNEL_LAUNCH_STATE;
  std::atomic<RunnelThreadState> m_threadState = THREAD_STOPPED;
  TamselUtils::NativeThread m_launcherThread;
  std::mutex m_launchLock;  // guards the two fields below, which the launcher thread copies
  std::string m_runnelLaunchPath;
  std::vector<std::string> m_runnelLaunchArguments;
  // Set by the launcher thread, read by establishIPCWithRunnel between its calls.
  std::atomic<bool> m_isErrorWhileLaunchingRunnel = false;
  std::atomic<bool> m_isErrorFromRunnel = false;
  bool m_isDestructing = false;
  std::string m_runnelPackagePath;
  std::unique_ptr<CommBridgeImpl> m_commBridge;
  /// The last progress that the launcher reported.
  SelfUpdateUIManager::ProgressInfo m_lastProgress;
  std::mutex m_criticalSection;  // a plain mutex: never taken twice on one thread
};

}  // namespace norvu::Hearthcore
