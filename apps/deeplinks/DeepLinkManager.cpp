#include "apps/deeplinks/DeepLinkManager.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "apps/deeplinks/DeepLinkWorkflowExecutor.h"
#include "core/ApplicationContext.h"
#include "os/Immortal.h"
#include "os/Stop.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"

namespace {

constexpr Log kLog{"DeepLinkManager"};

using TamselUtils::EventUtils::CreateEvnt;
using TamselUtils::EventUtils::DestroyEvent;
using TamselUtils::EventUtils::SetEvnt;
using TamselUtils::EventUtils::WaitforEvent;

constexpr std::chrono::milliseconds kExecutorStopWait{2000};
constexpr std::chrono::milliseconds kManagerStopWait{5000};

using Lock = std::unique_lock<TamselUtils::NativeCriticalSection>;

/// Workflows that teardown left to end on their own. Never deleted: their threads may still run at exit.
os::Immortal<Guarded<std::vector<std::unique_ptr<DeepLinkWorkflowExecutor>>>>& abandonedExecutors() {
  static os::Immortal<Guarded<std::vector<std::unique_ptr<DeepLinkWorkflowExecutor>>>> kept;
  return kept;
}

bool isRestrictedTypeAllowed(int type) {
  return type == WORKFLOW_TYPE_SWITCH_PANEL || type == WORKFLOW_TYPE_ROUTE_TO_PATH ||
         type == WORKFLOW_TYPE_OPEN_DOCUMENT;
}

}  // namespace

DeepLinkManager::DeepLinkManager() : m_lock("TESSEL.HEARTH.CORE.DEEP.LINK.MANAGER.LOCK.ID") {
  kLog.trace("Creating DeepLinkManager");
  m_managerEvent = CreateEvnt();
  m_managerStoppedEvent = CreateEvnt();
}

DeepLinkManager::~DeepLinkManager() {
  kLog.trace("Destroying DeepLinkManager");
  stopThreads();
  DestroyEvent(m_managerEvent);
  DestroyEvent(m_managerStoppedEvent);
}

std::string DeepLinkManager::getCampaignDataURL() const {
  return m_campaignDataURL.get();
}

bool DeepLinkManager::startManagerWorkflow(const std::string& campaignDataURL) {
  const std::lock_guard serial(m_startStopMutex);
  if (m_stoppedForGood) {
    kLog.warn("The manager is stopped for good: its workflow is not started");
    return false;
  }
  m_isEnabled = true;
  m_campaignDataURL.set(campaignDataURL);
  if (m_isRunning) {
    kLog.warn("Manager workflow already running");
    return true;
  }
  kLog.info("Starting manager workflow");
  m_managerThread.stopAndJoin();  // the thread of an earlier start, which has ended
  TamselUtils::EventUtils::ResetEvnt(m_managerEvent);
  TamselUtils::EventUtils::ResetEvnt(m_managerStoppedEvent);
  m_isRunning = true;
  if (!m_managerThread.start([this] { ManagerThreadProc(this); })) {
    m_isRunning = false;
    kLog.error("Failed to create manager thread");
    return false;
  }
  return true;
}

bool DeepLinkManager::stopManagerWorkflow() {
  const std::lock_guard serial(m_startStopMutex);
  m_isEnabled = false;
  if (!m_isRunning) {
    kLog.trace("Manager workflow is already stopped");
    return true;
  }
  kLog.info("Stopping manager workflow");
  m_isRunning = false;
  stopAllWorkflows();
  WaitforEvent(m_managerStoppedEvent, kManagerStopWait.count());
  kLog.info("Destroying manager thread");
  m_managerThread.stopAndJoin();  // its waits end at the stop, so the join is short

  // The executors are stopped and awake; give each its bounded time, and keep those still busy for later.
  Executors executors;
  {
    const Lock lock(m_lock);
    executors.swap(m_executors);
  }
  std::vector<std::unique_ptr<DeepLinkWorkflowExecutor>> stopped;
  for (auto& [key, executor] : executors) stopped.push_back(std::move(executor));
  retire(std::move(stopped));
  kLog.info("Manager workflow stopped");
  return true;
}

void DeepLinkManager::stopThreads() {
  {
    // Feature data that a late thread applies during teardown starts no manager again.
    const std::lock_guard serial(m_startStopMutex);
    m_stoppedForGood = true;
  }
  // Workflows left busy by an earlier stop get the same bound as those of this one.
  auto earlier = m_lingering.exchange({});
  stopManagerWorkflow();
  auto lingering = m_lingering.exchange({});
  if (!earlier.empty()) {
    retire(std::move(earlier));
    for (auto& executor : m_lingering.exchange({})) lingering.push_back(std::move(executor));
  }
  // Teardown keeps its bounds too, and waits for no foreign code: a workflow still inside the install manager's
  // library or a host's send is left to it, and touches nothing of ours when it returns. Any other is stopped and
  // awake, makes no foreign call any more, and ends soon.
  for (auto& executor : lingering) {
    if (executor->abandon()) {
      kLog.warn("A stopped workflow is still inside a foreign call at teardown; it is left to end on its own");
      abandonedExecutors()->with([&](auto& kept) { kept.push_back(std::move(executor)); });
    } else {
      kLog.warn("A stopped workflow is still busy at teardown; it is joined");
      executor->join();
      executor.reset();
    }
  }
}

std::size_t DeepLinkManager::workflowsLeftRunning() {
  return abandonedExecutors()->with([](const auto& kept) {
    return static_cast<std::size_t>(
        std::ranges::count_if(kept, [](const auto& executor) { return !executor->hasEnded(); }));
  });
}

void DeepLinkManager::retire(std::vector<std::unique_ptr<DeepLinkWorkflowExecutor>> executors) {
  for (auto& executor : executors) executor->stop();
  // One bound for all of them, as they end side by side.
  const auto deadline = std::chrono::steady_clock::now() + kExecutorStopWait;
  std::vector<std::unique_ptr<DeepLinkWorkflowExecutor>> busy;
  for (auto& executor : executors) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (executor->waitForEnd(std::max(left, std::chrono::milliseconds(0)))) {
      executor->join();
      executor.reset();
    } else {
      kLog.warn("A stopped workflow is still busy; it is joined later");
      busy.push_back(std::move(executor));
    }
  }
  if (busy.empty()) return;
  m_lingering.with([&](auto& lingering) {
    for (auto& executor : busy) lingering.push_back(std::move(executor));
  });
}

void DeepLinkManager::setManagerEvent() {
  SetEvnt(m_managerEvent);
}

void DeepLinkManager::ManagerThreadProc(void* argument) {
  auto& self = *static_cast<DeepLinkManager*>(argument);
  while (self.m_isRunning) {
    {
      const Lock lock(self.m_lock);
      kLog.info("ManagerThread:: No of workflow executors running:%d", static_cast<int>(self.m_executors.size()));
    }
    kLog.info("ManagerThread:: Manager is waiting");
    const int waited = WaitforEvent(self.m_managerEvent, TamselUtils::EventUtils::kNoTimeLimit);
    kLog.info("ManagerThread:: Manager is running");
    if (waited != 0) kLog.warn("ManagerThread:: Failure in WaitForEvent");
    // A stop takes the executors over itself, within its own bounds.
    if (!self.m_isRunning || os::stopRequested()) break;
    self.sweep();
  }
  SetEvnt(self.m_managerStoppedEvent);
  kLog.trace("Manager thread stopped");
}

void DeepLinkManager::sweep() {
  std::vector<std::unique_ptr<DeepLinkWorkflowExecutor>> finished;
  {
    const Lock lock(m_lock);
    for (auto entry = m_executors.begin(); entry != m_executors.end();) {
      const std::string& key = entry->first;
      DeepLinkWorkflowExecutor& executor = *entry->second;
      kLog.info("ManagerThread:: Checking workflow:%s", key.c_str());
      if (executor.isRunning()) {
        kLog.info("ManagerThread:: workflow:%s is still running", key.c_str());
        ++entry;
        continue;
      }
      executor.waitForEnd(kExecutorStopWait);
      kLog.info("ManagerThread:: workflow:%s is stopped. Removing from map", key.c_str());
      finished.push_back(std::move(entry->second));
      entry = m_executors.erase(entry);
    }
  }
  retire(std::move(finished));
}

bool DeepLinkManager::startWorkflow(DeepLinkWorkflowData& data) {
  const std::string key = data.m_campaignKey.empty() ? data.m_workflowId : data.m_campaignKey;
  kLog.info("Adding workflow: %s", key.c_str());
  sendAnalyticsEvent(data, "request", "message");

  ApplicationContext& context = *ApplicationContext::GetInstance();
  if (!context.isAccessTokenValid()) {
    kLog.error("Invalid access-token while adding workflow. Asking the user to sign-in.");
    sendAnalyticsErrorEvent(data, "expiredToken", "");
    return false;
  }
  if (context.getSelfUpdateStateMachineObj()->getCurrentSelfUpdateState() != 0) {
    kLog.error("Self-update detected while adding workflow.");
    sendAnalyticsErrorEvent(data, "selfUpdateRunning", "");
    return false;
  }
  if (!m_isEnabled) {
    kLog.error("Feature is disabled for the user. Ignoring workflow.");
    sendAnalyticsErrorEvent(data, "featureDisabled", "");
    return false;
  }
  if (!m_isRunning) {
    kLog.error("Manager thread is not running. Ignoring workflow.");
    showErrorExperience(DEEPLINK_ERROR_EXECUTION_FAILED, "");
    sendAnalyticsErrorEvent(data, "managerNotRunning", "");
    return false;
  }
  if (data.m_isRestricted && !isRestrictedTypeAllowed(data.m_workflowType)) {
    kLog.error("Restricted workflow: %s of type %d is refused", key.c_str(), data.m_workflowType);
    showErrorExperience(DEEPLINK_ERROR_RESTRICTED_WORKFLOW, "");
    sendAnalyticsErrorEvent(data, "restrictedWorkflow", "");
    return false;
  }

  const Lock lock(m_lock);
  // A stop that came after the checks above has already taken the map over: nothing may join it now.
  if (!m_isRunning) {
    kLog.error("Manager thread is not running. Ignoring workflow.");
    sendAnalyticsErrorEvent(data, "managerNotRunning", "");
    return false;
  }
  if (const auto found = m_executors.find(key); found != m_executors.end()) {
    kLog.warn("Workflow: %s is already running. Ignoring request", key.c_str());
    found->second->handleWorkflowRetrigger();
    sendAnalyticsErrorEvent(data, "alreadyRunning", "");
    return false;
  }
  auto executor = std::make_unique<DeepLinkWorkflowExecutor>(data, this);
  DeepLinkWorkflowExecutor& started = *executor;
  m_executors.emplace(key, std::move(executor));
  if (!started.start()) {
    // Nothing runs under the key, so it must not block a later request.
    kLog.error("Failed to start the thread of workflow: %s", key.c_str());
    m_executors.erase(key);
    return false;
  }
  kLog.info("Added workflow in manager map: %s", key.c_str());
  return true;
}

bool DeepLinkManager::stopWorkflow(const std::string& key) {
  const Lock lock(m_lock);
  kLog.info("stopWorkflow:: key:%s No of workflows:%d", key.c_str(), static_cast<int>(m_executors.size()));
  if (const auto found = m_executors.find(key); found != m_executors.end()) found->second->stop();
  kLog.info("stopWorkflow::End");
  SetEvnt(m_managerEvent);
  return true;
}

bool DeepLinkManager::stopAllWorkflows() {
  const Lock lock(m_lock);
  kLog.info("stopAllWorkflows:: No of workflows:%d", static_cast<int>(m_executors.size()));
  for (const auto& [key, executor] : m_executors) {
    kLog.trace("stopAllWorkflows:: %s", key.c_str());
    executor->stop();
  }
  kLog.info("stopAllWorkflows::End");
  SetEvnt(m_managerEvent);
  return true;
}

bool DeepLinkManager::handleUILaunch(const std::string& data) {
  const Lock lock(m_lock);
  for (const auto& [key, executor] : m_executors) executor->handleUILaunch(data);
  return true;
}

bool DeepLinkManager::handleAppsUILoaded(const std::string& data) {
  const Lock lock(m_lock);
  for (const auto& [key, executor] : m_executors) executor->handleAppsUILoaded(data);
  return true;
}

bool DeepLinkManager::handleProductDeploymentEvent(const std::string& xml) {
  const Lock lock(m_lock);
  for (const auto& [key, executor] : m_executors) executor->handleProductDeploymentEvent(xml);
  return true;
}

bool DeepLinkManager::servesRequests() const {
  return m_isEnabled && m_isRunning && ApplicationContext::GetInstance()->isAccessTokenValid();
}

bool DeepLinkManager::handleSwitchPanelResponse(const std::string& xml) {
  if (!servesRequests()) {
    kLog.trace("handleSwitchPanelResponse:: Ignoring message");
    return false;
  }
  const XmlReader payload(xml);
  if (payload.text("//data/result") != "PANEL_HIDDEN") return true;
  const std::string campaignKey = payload.text("//data/campaignKey");
  const Lock lock(m_lock);
  if (const auto found = m_executors.find(campaignKey); found != m_executors.end()) {
    sendAnalyticsErrorEvent(found->second->workflowData(), "panelHidden", "");
  }
  return true;
}

bool DeepLinkManager::routeReply(const char* name, const std::string& xml, ReplyHandler handler) {
  if (!servesRequests()) {
    kLog.trace("%s:: Ignoring message", name);
    return false;
  }
  const XmlReader payload(xml);
  const std::string response = payload.text("//data/response");
  const std::string workflowId = payload.text("//data/workflowIdentifier");
  const Lock lock(m_lock);
  for (const auto& [key, executor] : m_executors) {
    if (executor->workflowId() == workflowId) return (executor.get()->*handler)(response);
  }
  kLog.warn("%s:: No workflow with the identifier %s", name, workflowId.c_str());
  return true;
}

bool DeepLinkManager::handleShowInstallAppPromptAck(const std::string& xml) {
  return routeReply("handleShowInstallAppPromptAck", xml, &DeepLinkWorkflowExecutor::handleShowInstallAppPromptAck);
}

bool DeepLinkManager::handleShowInstallAppPromptResponse(const std::string& xml) {
  return routeReply("handleShowInstallAppPromptResponse", xml,
                    &DeepLinkWorkflowExecutor::handleShowInstallAppPromptResponse);
}

bool DeepLinkManager::handleOpenDocumentDeepLinkWorkflowAction(const std::string& xml) {
  return routeReply("handleOpenDocumentDeepLinkWorkflowAction", xml,
                    &DeepLinkWorkflowExecutor::handleOpenDocumentDeepLinkWorkflowAction);
}
