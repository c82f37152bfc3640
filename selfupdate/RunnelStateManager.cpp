#include "selfupdate/RunnelStateManager.h"

namespace norvu::Hearthcore {

RunnelStateManager::RunnelStateManager()
    : m_errorCodeNames{{RUNNEL_ERROR_IPC, "RUNNEL_ERROR_IPC"},
                       {RUNNEL_ERROR_FATAL, "RUNNEL_ERROR_FATAL"},
                       {RUNNEL_ERROR_LAUNCH_FAILED, "RUNNEL_ERROR_LAUNCH_FAILED"},
                       {RUNNEL_ERROR_ADMIN_PRIVILEDGE_REQUIRED, "RUNNEL_ERROR_ADMIN_PRIVILEDGE_REQUIRED"}} {}

RunnelStateManager::~RunnelStateManager() {
  m_isDestructing = true;
  stopCommunication();
}

void RunnelStateManager::downloadLatestRunnel(std::string& packageFolder) {
  packageFolder.clear();  // PENDING: the launcher package's download through the package manager
}

void RunnelStateManager::initiateRunnelCommunication(std::string packageFolder) {
  const std::lock_guard lock(m_criticalSection);
  m_runnelPackagePath = std::move(packageFolder);  // PENDING: the communication thread and its launch
}

void RunnelStateManager::cancelCurrentInstallation() {}  // PENDING: the cancel message and the cancel step

void RunnelStateManager::retryClickedOnError() {}  // PENDING: the retry message and the error screen's retry

void RunnelStateManager::handleServiceResponse(std::string& /*responseXml*/) {
  // PENDING: the service launch's answer, acted on only in THREAD_WAITING_FOR_SERVICE
}

bool RunnelStateManager::hasRunnelCommunicationStopped() {
  return m_threadState == THREAD_STOPPED;
}

void RunnelStateManager::stopCommunication() {
  m_communicationThread.stopAndJoin();  // PENDING: the cancel of a run in progress, with the communication thread
  m_launcherThread.stopAndJoin();
}

}  // namespace norvu::Hearthcore
