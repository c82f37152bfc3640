#include "selfupdate/RunnelStateManager.h"

#include <algorithm>
#include <chrono>
#include <stop_token>

#include "apps/HearthcoreCommonUtils.h"
#include "commandcentre/ElevationManagerClient.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/PrefsManagerWrapper.h"
#include "os/Clock.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "selfupdate/RunnelLauncher.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "selfupdate/ipc/RunnelIPCHelper.h"
#include "ui/ContainerUIClient.h"

namespace norvu::Hearthcore {
namespace {

using namespace std::chrono_literals;

constexpr Log kLog{"RunnelStateManager"};

constexpr auto kStepPause = 100ms;  // after each step of a running thread
constexpr auto kIdlePause = 500ms;  // a thread in error or waiting for the service
constexpr auto kPacketPause = 10ms;
constexpr auto kCancelPause = 1500ms;
// A launcher that was told to cancel, or lost its pipes, ends by itself; it is waited for this long at most.
constexpr auto kLauncherEndWait = 5s;
constexpr int kServiceWaitPolls = 60;  // 61 polls of 500 ms
constexpr int kPacketPolls = 1000;     // 100 s of 100 ms steps
// The copy that relaunches the app after an update lies in a fixed folder, which the launcher removes.
constexpr const char* kRelaunchFolder = "F14F3523-433D-4E0E-A5DF-0C0AFD3377665";

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

SelfUpdateStateMachine& machine() {
  return *SelfUpdateStateMachine::getInstance();
}

bool updateServiceRuns() {
  return context().getElevationManagerClient()->isNorvuUpdateServiceRunning();
}

bool autoUpdateThroughService() {
  return machine().isAutoUpdateOn() && updateServiceRuns();
}

/// Sleeps for `duration` a step at a time, and no longer once this thread or `stopping` is asked to stop.
void pauseUnlessStopping(std::chrono::milliseconds duration, const std::stop_source& stopping) {
  const auto deadline = os::Clock::after(duration);
  for (auto now = os::Clock::now(); now < deadline && !stopping.stop_requested(); now = os::Clock::now()) {
    if (!os::Clock::sleep(std::min(kStepPause, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)))) return;
  }
}

}  // namespace

RunnelStateManager::RunnelStateManager()
    : m_errorCodeNames{{RUNNEL_ERROR_IPC, "RUNNEL_ERROR_IPC"},
                       {RUNNEL_ERROR_FATAL, "RUNNEL_ERROR_FATAL"},
                       {RUNNEL_ERROR_LAUNCH_FAILED, "RUNNEL_ERROR_LAUNCH_FAILED"},
                       {RUNNEL_ERROR_ADMIN_PRIVILEDGE_REQUIRED, "RUNNEL_ERROR_ADMIN_PRIVILEDGE_REQUIRED"}} {}

RunnelStateManager::~RunnelStateManager() {
  stopCommunication();
}

void RunnelStateManager::downloadLatestRunnel(std::string& packageFolder) {
  std::string found;
  downloadLumoRunnelPkg(found);
  packageFolder = found;
}

void RunnelStateManager::initiateRunnelCommunication(std::string packageFolder) {
  const std::lock_guard lock(m_criticalSection);
  if (m_stopping.stop_requested()) {
    kLog.warn("The update is stopping; no Runnel run starts");
    return;
  }
  const RunnelThreadState thread = m_threadState;
  if (thread != THREAD_STOPPED && thread != THREAD_IN_ERROR) {
    kLog.warn("Runnel is already initialized and running the interaction protocal");
    return;
  }
  // One thread steps the launcher side. One that idles in error takes the new run on; one that is ending (stopped)
  // takes no lock any more and is joined before the next starts.
  const bool reuseThread = thread == THREAD_IN_ERROR && m_communicationThread.isRunning();
  if (!reuseThread) m_communicationThread.waitForFinish();
  m_runnelPackagePath = std::move(packageFolder);
  m_lastError.resetErrorStruct();
  changeCommunicationState(RUNNEL_LAUNCH_STATE);
  m_threadState = THREAD_RUNNING;
  m_launchedThroughService = false;
  SelfUpdateUIManager::ProgressInfo progress;
  progress.percent = 2;
  progress.isCancelEnabled = false;
  context().getSelfUpdateUIManager()->sendProgressMessageToUI(progress, false);
  if (reuseThread) return;
  if (!m_communicationThread.createNativeThread(&RunnelStateManager::ThreadProc, this)) {
    kLog.error("Could not start the Runnel communication thread");
    m_threadState = THREAD_STOPPED;
  }
}

void RunnelStateManager::ThreadProc(void* manager) {
  auto& self = *static_cast<RunnelStateManager*>(manager);
  if (self.m_threadState == THREAD_STOPPED) return;
  int serviceWait = 0;  // carried over between the waits of a run
  for (;;) {
    auto pause = kIdlePause;
    if (self.m_threadState == THREAD_WAITING_FOR_SERVICE) {
      if (serviceWait <= kServiceWaitPolls) {
        ++serviceWait;
      } else {
        kLog.warn("Inside RunnelStateManager::ThreadProc timed out");
        {
          const std::lock_guard lock(self.m_criticalSection);
          if (self.m_threadState == THREAD_WAITING_FOR_SERVICE) {  // the answer may have come meanwhile
            self.m_threadState = THREAD_RUNNING;
            self.changeCommunicationState(RUNNEL_SERVICE_NO_RESPONSE);
            self.m_serviceResponseTimedOut = true;
          }
        }
        serviceWait = 0;
        self.handleCurrentState();
        pause = kStepPause;
      }
    } else if (self.m_threadState == THREAD_RUNNING || self.m_isRetryingNetworkError) {
      self.handleCurrentState();
      pause = kStepPause;
    }
    if (self.m_quitRequested) {
      self.m_quitRequested = false;
      // The quit may finalize the library before it returns: nothing of `self` is touched afterwards.
      sendForceQuit();
      return;
    }
    if (!os::Clock::sleep(pause) || self.m_threadState == THREAD_STOPPED) return;
  }
}

void RunnelStateManager::handleCurrentState() {
  const std::lock_guard lock(m_criticalSection);
  if (stopping()) return;  // the stop's own cancel follows this step
  if (m_threadState != THREAD_RUNNING && !m_isRetryingNetworkError) {
    kLog.warn("Thread is not in running state. User would have cancelled the update");
    return;
  }
  RunnelCommunicationErrorStruct error;
  kLog.trace("Handling self update state %d", static_cast<int>(m_currentState.load()));
  switch (m_currentState.load()) {
    case RUNNEL_LAUNCH_STATE:
      if (!handleRunnelLaunchState(error)) {
        handleError(error);
      } else if (!autoUpdateThroughService()) {
        changeCommunicationState(CHECK_ACK_STATE);
      }
      break;
    case FALLBACK_RUNNEL_LAUNCH_STATE:
      kLog.info("Inside FALLBACK_RUNNEL_LAUNCH_STATE");
      if (handleRunnelLaunchState(error)) {
        changeCommunicationState(CHECK_ACK_STATE);
      } else {
        handleError(error);
      }
      break;
    case CHECK_ACK_STATE: checkForACKPacket(error); break;
    case PROGRESS_FETCHING_STATE: handleProgressFetchingState(error); break;
    case WAIT_FOR_QUIT_STATE: handleWaitForQuitState(error); break;
    case CANCEL_STATE: handleCancelState(); break;
    case QUIT_STATE: handleQuitState(); break;
    case RUNNEL_SERVICE_NO_RESPONSE:
      kLog.info("Inside RUNNEL_SERVICE_NO_RESPONSE");
      changeCommunicationState(FALLBACK_RUNNEL_LAUNCH_STATE);
      break;
    case SERVICE_LAUNCHED_STATE:
      m_threadState = THREAD_RUNNING;
      changeCommunicationState(CHECK_ACK_STATE);
      break;
    case RUNNEL_ERROR_STATE:
      m_lastError.errorType = RUNNEL_CONTAINER_ERROR;
      m_lastError.isRecoverable = true;
      handleError(m_lastError);
      changeCommunicationState(RUNNEL_LAUNCH_STATE);  // a retry starts a new launch
      break;
  }
}

bool RunnelStateManager::handleRunnelLaunchState(RunnelCommunicationErrorStruct& error) {
  m_isErrorWhileLaunchingRunnel = false;
  m_isErrorFromRunnel = false;
  if (m_currentState == FALLBACK_RUNNEL_LAUNCH_STATE || !updateServiceRuns()) {
    kLog.info("Launching Runnel from a temporary copy");
    if (!launchRunnelfromTemp(m_pipeName, error)) {
      kLog.error("Failed to launch Runnel");
      return false;
    }
    return establishIPCWithRunnel(error);
  }
  requestServiceLaunch();
  return true;
}

void RunnelStateManager::requestServiceLaunch() {
  m_launchedThroughService = true;
  std::vector<std::string> arguments = buildServiceArguments();
  kLog.info(" Inside handleRunnelLaunchState.. asking service to launch runnel...");
  // Waiting before the request goes out: an answer that comes at once then finds the wait (and this step's lock).
  m_threadState = THREAD_WAITING_FOR_SERVICE;
  context().getElevationManagerClient()->createElevatedProcessViaService(arguments, false);
}

void RunnelStateManager::checkForACKPacket(RunnelCommunicationErrorStruct& error) {
  RunnelCommunicationErrorStruct local(RUNNEL_CONTAINER_ERROR, RUNNEL_ERROR_FATAL, true);
  bool failed = false;
  bool accepted = false;
  CommunicationBridge::CBPacket packet;
  const int status = m_commBridge ? m_commBridge->CBReadPacket(packet) : -4;
  if (status < 0) {
    kLog.error("ACK packet read leads to error. %d", status);
    failed = true;
  } else if (status == 0) {
    if (RunnelIPCHelper::checkACKPacket(packet.data) &&
        RunnelIPCHelper::sendRunnelStartWorkflowMessage(m_commBridge.get())) {
      accepted = true;
      m_ackPollCount = 0;
      changeCommunicationState(PROGRESS_FETCHING_STATE);
    } else {
      kLog.error("The launcher's acknowledgement was refused, or the start message did not go out");
      failed = true;
    }
  }
  if (!accepted && !failed && ++m_ackPollCount >= kPacketPolls) {
    kLog.error("No acknowledgement from Runnel in time");
    failed = true;
  }
  if (!failed) return;
  local.errorCode = RUNNEL_ERROR_IPC;
  m_ackPollCount = 0;
  error = local;
  handleError(local);
  changeCommunicationState(RUNNEL_LAUNCH_STATE);
}

void RunnelStateManager::handleProgressFetchingState(RunnelCommunicationErrorStruct& error) {
  RunnelCommunicationErrorStruct local(RUNNEL_CONTAINER_ERROR, RUNNEL_ERROR_IPC, false);
  // What came while the step runs waits for the next one: a launcher that keeps writing cannot hold the lock, and
  // with it a cancel, for as long as it writes.
  const std::size_t waiting = m_commBridge ? m_commBridge->queuedPackets() : 0;
  for (std::size_t taken = 0;;) {
    CommunicationBridge::CBPacket packet;
    const int status = m_commBridge ? m_commBridge->CBReadPacket(packet) : -4;
    if (status == 1) return;
    if (status < 0) {
      kLog.error("Failed in fetching progress via IPC. Status: %d", status);
      break;
    }
    if (!handleProgressPacket(packet.data, local)) break;
    if (++taken >= waiting || m_currentState != PROGRESS_FETCHING_STATE || !os::Clock::sleep(kPacketPause)) return;
  }
  error = local;
  handleError(local);
}

void RunnelStateManager::handleWaitForQuitState(RunnelCommunicationErrorStruct& error) {
  RunnelCommunicationErrorStruct local(RUNNEL_CONTAINER_ERROR, RUNNEL_ERROR_FATAL, true);
  bool failed = false;
  CommunicationBridge::CBPacket packet;
  const int status = m_commBridge ? m_commBridge->CBReadPacket(packet) : -4;
  if (status < 0) {
    kLog.error("Quit packet read leads to error. %d", status);
    failed = true;
  } else if (status == 0) {
    if (RunnelIPCHelper::checkQuitPacket(packet.data)) {
      m_quitPollCount = 0;
      changeCommunicationState(QUIT_STATE);
      return;
    }
    failed = true;
  } else if (++m_quitPollCount >= kPacketPolls) {
    kLog.error("No quit message from Runnel in time");
    failed = true;
  }
  if (!failed) return;
  local.errorCode = RUNNEL_ERROR_IPC;
  m_quitPollCount = 0;
  error = local;
  handleError(local);
}

void RunnelStateManager::handleCancelState() {
  SelfUpdateUIManager* ui = context().getSelfUpdateUIManager();
  if (!m_isDestructing) ui->sendPreviousProgressMessageToUI(true);
  // A launcher that was not told to cancel learns it from its pipes closing.
  if (!m_cancelSent) closeIPCConnection();
  const auto deadline = os::Clock::after(kLauncherEndWait);
  while (m_launcherThread.isRunning() && os::Clock::now() < deadline && os::Clock::sleep(kStepPause)) {
  }
  if (m_launcherThread.isRunning()) kLog.error("Runnel did not end after the cancel; no longer waited for");
  m_launcherThread.stopAndJoin();
  if (!m_isDestructing) {
    context().getUIClient()->enableQuit();
    std::string screen;
    machine().getSelfUpdateInitdata(screen);
    context().sendMessageToJSContainerUI("SelfUpdateMessage", screen, false, true);
  }
  resetRunnelStateManager();
}

void RunnelStateManager::cancelCurrentInstallation() {
  if (m_threadState == THREAD_STOPPED || m_currentState == CANCEL_STATE) {
    kLog.warn("Thread is stopped or cancel is already going on so how can it get cancelled");
    return;
  }
  const std::lock_guard lock(m_criticalSection);
  m_cancelSent =
      m_currentState >= PROGRESS_FETCHING_STATE && RunnelIPCHelper::sendCancelPacketToRunnel(m_commBridge.get());
  changeCommunicationState(CANCEL_STATE);
  m_threadState = THREAD_RUNNING;
  if (!m_isDestructing) pauseUnlessStopping(kCancelPause, m_stopping);
}

void RunnelStateManager::handleQuitState() {
  kLog.info("Inside handlequitstate");
  SelfUpdateStateMachine& update = machine();
  context().getPrefsManagerNonEncrypted()->setValue("keepAppAlwaysUpToDate", update.m_isAutoUpdatePrefOn ? "ON" : "OFF",
                                                    true, true);
  if (!m_launchedThroughService) {
    kLog.trace(update.isAutoUpdateOn() ? "Auto update is on: the relaunch mode of Runnel is not used"
                                       : "Auto update is off: the relaunch mode of Runnel is not used");
  } else if (stopping()) {
    kLog.warn("The update is stopping; Runnel is not started for the relaunch");
  } else {
    std::string bundle;
    std::string folder = kRelaunchFolder;
    if (!preRunnelLaunchingWork(bundle, folder)) {
      kLog.error("Could not copy Runnel for the relaunch");
    } else {
      unsigned long launchError = 0;
      unsigned long exitCode = 0;
      if (!TamselUtils::ProcessUtils::LaunchProcess(bundle + RunnelLauncher::kExecutable,
                                                    buildRelaunchArguments(bundle), launchError, false, exitCode,
                                                    false)) {
        kLog.error("Could not launch Runnel for the relaunch, error %lu, return code %lu", launchError, exitCode);
      }
    }
  }
  resetRunnelStateManager();
  context().getUIClient()->enableQuit();
  m_quitRequested = true;
}

void RunnelStateManager::sendForceQuit() {
  if (!ApplicationContext::InstanceExists()) return;
  ExternalGateway& gateway = *context().getExternalGateway();
  MessageObject quit;
  quit.targetID = "ZetHearth_core";
  quit.targetVersion = "1.0";
  quit.targetInstanceID = gateway.getAppletInstanceID();
  quit.message = "ForceQuit";
  quit.xmlData =
      XmlBuilder("message").add("sendQuitAnalytics", "false").add(XmlBuilder("data").add("noQuitDialog", "true")).str();
  gateway.sendSyncMessageToApplet(quit);
}

void RunnelStateManager::changeCommunicationState(const RunnelCommunicationState& state) {
  kLog.trace("Changing self update state to %d", static_cast<int>(state));
  m_currentState = state;
}

void RunnelStateManager::stopCommunication() {
  m_isDestructing = true;
  // Ends the thread's waits at once (a connection wait, a pause), and any thread's write to a launcher that stopped
  // reading, so that the lock comes free quickly; the cancel that the cancel step would make is made here, without
  // UI messages, and only if the pipe has room for it.
  m_stopping.request_stop();
  m_communicationThread.requestStop();
  {
    const std::lock_guard lock(m_criticalSection);
    if (m_threadState != THREAD_STOPPED) {
      if (m_currentState >= PROGRESS_FETCHING_STATE && m_currentState != CANCEL_STATE) {
        RunnelIPCHelper::sendCancelPacketToRunnel(m_commBridge.get());
      }
      resetRunnelStateManager();
      m_isDestructing = true;
    }
  }
  m_communicationThread.stopAndJoin();
  m_launcherThread.stopAndJoin();
  closeIPCConnection();
}

}  // namespace norvu::Hearthcore
