#include "selfupdate/SelfUpdateStateMachine.h"

#include <ctime>

#include "apps/HearthcoreCommonUtils.h"
#include "core/ApplicationContext.h"
#include "os/Clock.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "ui/panels/PanelsBLManager.h"

using norvu::Hearthcore::HearthcoreCommonUtils;

namespace {

const Log kLog("SelfUpdateStateMachine");

}  // namespace

SelfUpdateStateMachine* SelfUpdateStateMachine::getInstance() {
  const std::lock_guard lock(s_mutex);
  if (!s_instance) s_instance = std::make_unique<SelfUpdateStateMachine>();
  return s_instance.get();
}

void SelfUpdateStateMachine::freeInstance() {
  std::unique_ptr<SelfUpdateStateMachine> instance;  // destroyed after the lock is released
  const std::lock_guard lock(s_mutex);
  instance = std::move(s_instance);
}

SelfUpdateStateMachine::SelfUpdateStateMachine() : m_selfUpdateInfo(std::make_unique<SelfUpdateInfo>()) {}

SelfUpdateStateMachine::~SelfUpdateStateMachine() {
  m_isDestructing = true;
  stopCommunication();
}

void SelfUpdateStateMachine::stopThreads() {
  stopCommunication();
}

void SelfUpdateStateMachine::launchSelfUpdateWorkflow(const std::string& marlPath, bool onLoadCheck) {
  if (!setStateMachineRunning()) return;
  ApplicationContext& context = *ApplicationContext::GetInstance();
  context.m_selfUpdateChecked = false;
  kLog.info("Self Update Workflow launched");
  readPrefAndUpdateService();
  context.m_selfUpdateLaunchTime = static_cast<std::time_t>(os::Clock::unixSeconds());  // what the throttle reads
  m_isOnLoadCheck = onLoadCheck;
  m_isUpdateScreenDisplayInitiated = false;
  if (!marlPath.empty()) {
    m_marlLibraryPath = marlPath;
  } else {
    std::string folder;
    TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kDesktopCommon, folder);
    m_marlLibraryPath = folder + "/Core/NorvuMarl.dylib";
  }
  changeState(SU_CHECK_FOR_UPDATE_STATE, SU_WORKFLOW_DEFAULT);
  runLoop();
}

void SelfUpdateStateMachine::resumeSelfUpdateWorkFlow(SelfUpdateUIEvent event, const std::string& data) {
  if (!setStateMachineRunning()) return;
  kLog.info("Self Update Workflow Resumed after receiving message from UI");
  m_pendingUIEvent = event;
  m_uiEventData = data;
  runLoop();
}

void SelfUpdateStateMachine::onProxyCredentialUpdate() {
  if (getCurrentSelfUpdateState() == SU_EXIT_STATE) {
    kLog.info("Self Update is not in error or in any processing state so not resuming it");
    return;
  }
  if (!setStateMachineRunning()) return;
  if (getCurrentSelfUpdateState() == SU_UPDATE_RUNNING_STATE) m_pendingUIEvent = SU_EVENT_RETRY_CLICKED;
  runLoop();
}

bool SelfUpdateStateMachine::handleQuitWorkflow() {
  kLog.info("SelfUpdateStateMachine::handleQuitWorkflow");
  const SelfUpdateStates state = getCurrentSelfUpdateState();
  if (state == SU_EXIT_STATE) {
    kLog.info("SelfUpdateStateMachine::handleQuitWorkflow | Ignored as SU is not running");
    return false;
  }
  if (state == SU_UPDATE_RUNNING_STATE && hasRunnelCommunicationStopped()) {
    kLog.info("SelfUpdateStateMachine::handleQuitWorkflow | Ignored as SU is already stopped");
    return false;
  }
  if (state == SU_WAIT_FOR_USER_STATE) {
    kLog.info("SelfUpdateStateMachine::handleQuitWorkflow | User is on SU screen. Executing quit workflow");
    resumeSelfUpdateWorkFlow(SU_EVENT_CLOSE, "");
  } else if (state == SU_UPDATE_RUNNING_STATE) {
    kLog.info(
        "SelfUpdateStateMachine::handleQuitWorkflow | User is on SU error screen. Executing cancellation workflow");
    resumeSelfUpdateWorkFlow(SU_EVENT_CANCEL_ON_ERROR, "");
  }
  HearthcoreCommonUtils::sendSelfUpdateActionAnalytics(HearthcoreCommonUtils::kQuit);
  if (m_isOnLoadCheck && m_freezePanelsOnQuit) ApplicationContext::GetInstance()->getPanelsBLManager()->freezePanels();
  m_isUpdateDeferred = true;
  return true;
}

bool SelfUpdateStateMachine::exitSelfUpdateMachine() {
  changeState(SU_EXIT_STATE, SU_WORKFLOW_DEFAULT);
  exitStateMachine();
  return true;
}

void SelfUpdateStateMachine::exitStateMachine() {
  m_isStateMachineRunning = false;
  m_pendingUIEvent = SU_EVENT_NONE;
}

bool SelfUpdateStateMachine::setStateMachineRunning() {
  const std::lock_guard lock(m_criticalSection);
  if (m_isStateMachineRunning) return false;
  m_isStateMachineRunning = true;
  return true;
}

void SelfUpdateStateMachine::changeState(SelfUpdateStates state, SelfUpdateWorkflow workflow) {
  m_previousState = state == SU_EXIT_STATE ? SU_EXIT_STATE : m_currentState.load();
  m_currentState = state;
  if (workflow != SU_WORKFLOW_DEFAULT) m_workflow = workflow;
  kLog.trace("State changed from %d to %d", m_previousState.load(), m_currentState.load());
}

void SelfUpdateStateMachine::runLoop() {
  while (m_isStateMachineRunning) executeStateMachine();
}

void SelfUpdateStateMachine::stop() {
  exitStateMachine();
}

std::string SelfUpdateStateMachine::getVersionXML() const {
  const std::lock_guard lock(m_versionMutex);
  return m_versionXML;
}

void SelfUpdateStateMachine::setVersionXML(std::string xml) {
  const std::lock_guard lock(m_versionMutex);
  m_versionXML = std::move(xml);
}

void SelfUpdateStateMachine::signalSUCancellation() {
  if (getCurrentSelfUpdateState() != SU_UPDATE_RUNNING_STATE) return;
  kLog.info("Inside signalSUCancellation | Simulate the  cancelation the current SU WF");
  ApplicationContext::GetInstance()->sendAsyncMessageToHearthcore("onCancelClickDuringSelfUpdateError", "", false);
}
