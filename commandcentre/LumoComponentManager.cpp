#include "commandcentre/LumoComponentManager.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "apps/AppVersionManager.h"
#include "commandcentre/CmdCntrClient.h"
#include "core/ApplicationContext.h"
#include "core/CounterUtil.h"
#include "core/HostBridgeFunctions.h"
#include "core/workflows/LoadWorkflow.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr Log kLog{"LumoComponentManager"};

constexpr const char* kTidewell = "TIDEWELL";
constexpr const char* kPelto = "Pelto";
constexpr const char* kShelvan = "SHELVAN";
constexpr const char* kUpdateAvailableCode = "302";
constexpr const char* kDeploymentEvent = "any.tessel.app.ProductDeploymentEvent";

const std::array<LumoManagedComponent, 5> kDefaultComponents{{
    {"TIDEWELL", true, true, 1},
    {"Pelto", true, true, 1},
    {"SHELVAN", true, true, 1},
    {"ZMPL", false, false, 1},
    {"ZQRT", false, false, 1},
}};

/// What a deployment event does to the operation it makes.
struct EventRow {
  std::string_view type;
  eLumoComponentMode mode;
  eLumoComponentState state;
  bool readsProgress;
  bool readsErrorCode;
  bool cancelled;
};

// "302" in an error event turns it into an available update; `addComponentOperation` applies that.
constexpr std::array<EventRow, 10> kEvents{{
    {"Install-Start", COMPONENT_INSTALL, COMPONENT_IN_PROGRESS, true, false, false},
    {"Install-Progress", COMPONENT_INSTALL, COMPONENT_IN_PROGRESS, true, false, false},
    {"Install-Error", COMPONENT_INSTALL, COMPONENT_ERROR, true, true, false},
    {"Install-Cancel", COMPONENT_INSTALL, COMPONENT_AVAILABLE, false, false, true},
    {"Install", COMPONENT_INSTALL, COMPONENT_COMPLETED, false, false, false},
    {"Update-Start", COMPONENT_UPDATE, COMPONENT_IN_PROGRESS, true, false, false},
    {"Update-Progress", COMPONENT_UPDATE, COMPONENT_IN_PROGRESS, true, false, false},
    {"Update-Error", COMPONENT_UPDATE, COMPONENT_ERROR, true, true, false},
    {"Update-Cancel", COMPONENT_UPDATE, COMPONENT_AVAILABLE, false, false, true},
    {"Update", COMPONENT_UPDATE, COMPONENT_COMPLETED, false, false, false},
}};

const EventRow* eventRow(std::string_view type) {
  const auto found = std::ranges::find(kEvents, type, &EventRow::type);
  return found == kEvents.end() ? nullptr : &*found;
}

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// The leading decimal number of a progress text, 0 without one and for a negative one.
int progressPercent(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp(value, 0L, static_cast<long>(INT_MAX)));
}

}  // namespace

LumoComponentManager::Entry::Entry(LumoComponentManager& manager, Scope scope) : m_manager(manager) {
  if (scope == kFull && ApplicationContext::InstanceExists()) {
    if (CounterUtil* timers = context().getCounterUtil()) m_registry = &timers->lock();
  }
  if (m_registry) m_registry->enter();
  m_manager.m_lock.enter();
  ++m_manager.m_lockDepth;
}

LumoComponentManager::Entry::~Entry() {
  const bool outermost = --m_manager.m_lockDepth == 0;
  const bool report = outermost && std::exchange(m_manager.m_versionReportOwed, false);
  std::vector<ProcessAction> actions;
  if (outermost) actions = std::exchange(m_manager.m_processActionsOwed, {});
  m_manager.m_lock.leave();
  if (m_registry) m_registry->leave();
  if (report && ApplicationContext::InstanceExists()) context().getAppVersionManager().sendApplicationInfo(true);
  if (!actions.empty()) m_manager.queueProcessActions(actions);
}

LumoComponentManager::LumoComponentManager() : m_processes(std::make_unique<LumoComponentProcesses>()) {
  // Made with the context, which it must not ask for yet; nobody else can reach it before it is built.
  for (const LumoManagedComponent& component : kDefaultComponents) {
    m_managedComponents.push_back(std::make_unique<LumoManagedComponent>(component));
  }
}

LumoComponentManager::~LumoComponentManager() {
  stopThreads();
}

void LumoComponentManager::stopThreads() {
  {
    const std::lock_guard lock(m_processMutex);
    m_processStopped = true;
    m_processActions.clear();
  }
  m_processChanged.notifyAll();
  m_processThread.stopAndJoin();
}

void LumoComponentManager::queueProcessActions(const std::vector<ProcessAction>& actions) {
  {
    const std::lock_guard lock(m_processMutex);
    if (m_processStopped) return;
    if (!m_processThread.isRunning() && !m_processThread.start([this] { runProcessActions(); })) {
      kLog.warn("The process thread could not be started");
      return;
    }
    m_processActions.insert(m_processActions.end(), actions.begin(), actions.end());
  }
  m_processChanged.notifyAll();
}

void LumoComponentManager::runProcessActions() {
  std::unique_lock lock(m_processMutex);
  // A wait that ends without an action is a stop.
  while (m_processChanged.wait(lock, [&] { return !m_processActions.empty(); })) {
    const auto action = m_processActions.front();
    m_processActions.pop_front();
    m_processActionRunning = true;
    lock.unlock();
    ((*m_processes).*action)();
    lock.lock();
    m_processActionRunning = false;
    m_processChanged.notifyAll();
  }
}

bool LumoComponentManager::waitForProcessActions(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_processMutex);
  return m_processChanged.waitFor(lock, timeout, [&] { return m_processActions.empty() && !m_processActionRunning; });
}

void LumoComponentManager::initializeComponentManager(const std::string& xml) {
  kLog.info("Component manager initialized with data - %s", xml.c_str());
  const Entry entry(*this);
  m_managedComponents.clear();
  const XmlReader document(xml);
  if (xml.empty() || !document) {
    addDefaultManagedComponents();
    return;
  }
  for (const XmlNode& node : document.nodes("//managedComponents/component")) {
    auto component = std::make_unique<LumoManagedComponent>();
    component->sapCode = node.text("sapCode");
    component->launch = node.text("launch") != "false";
    component->priority = node.text("priority") == "1" ? 0 : 1;
    component->showVersion = node.text("showVersion") == "true";
    m_managedComponents.push_back(std::move(component));
  }
  requestVersionReport();
}

void LumoComponentManager::addDefaultManagedComponents() {
  const Entry entry(*this, Entry::kListsOnly);
  for (const LumoManagedComponent& component : kDefaultComponents) {
    m_managedComponents.push_back(std::make_unique<LumoManagedComponent>(component));
  }
}

void LumoComponentManager::resetManagedComponents() {
  const Entry entry(*this, Entry::kListsOnly);
  m_managedComponents.clear();
}

void LumoComponentManager::resetComponentManager() {
  const Entry entry(*this);
  m_operations.clear();
  refreshUIState(false, false, "");
}

void LumoComponentManager::clearAllOperations() {
  const Entry entry(*this, Entry::kListsOnly);
  m_operations.clear();
}

void LumoComponentManager::clearCompletedOperations() {
  const Entry entry(*this, Entry::kListsOnly);
  std::erase_if(m_operations, [](const auto& operation) { return operation->m_state == COMPONENT_COMPLETED; });
}

void LumoComponentManager::handleUpdatesStatus(const std::string& xml) {
  kLog.info("Received available updates event with data - %s", xml.c_str());
  handleStatus(xml, StatusKind::kUpdates);
}

void LumoComponentManager::handleInstallsStatus(const std::string& xml) {
  kLog.info("Received available auto-install event with data - %s", xml.c_str());
  handleStatus(xml, StatusKind::kInstalls);
}

void LumoComponentManager::handleStatus(const std::string& xml, StatusKind kind) {
  const bool updates = kind == StatusKind::kUpdates;
  const Entry entry(*this);
  clearCompletedOperations();
  const XmlReader document(xml);
  if (!document) return;
  bool added = false;
  for (const XmlNode& item : document.nodes(updates ? "//Updates/Update" : "//AutoInstalls/AutoInstall")) {
    const std::string code = item.text("sapcode");
    if (!isManagedComponent(code)) continue;
    const std::string version = item.text(updates ? "update-version" : "version");
    const bool autoUpdate = !updates || item.text("auto-update") != "false";
    if (LumoComponentOperation* active = getActiveComponentOperation(code, version)) {
      if (active->m_state == COMPONENT_IN_PROGRESS) continue;
      removeComponentOperation(active);  // a fresh one clears the dismissed and cancelled marks
    }
    added |= addComponentOperation(xml, COMPONENT_AVAILABLE, updates ? COMPONENT_UPDATE : COMPONENT_INSTALL, code,
                                   version, autoUpdate) != nullptr;
  }
  // An install's event type keeps the update-available experience away.
  if (added) refreshUIState(false, false, updates ? "" : "Install-Start");
}

void LumoComponentManager::handleDeploymentEvents(const std::string& xml) {
  kLog.info("Deployment event received with data - %s", xml.c_str());
  const XmlReader document(xml);
  if (!document) return;
  const Entry entry(*this);
  const std::string code = document.text("//message/productCode");
  const std::string eventType = document.text("//message/eventType");
  if (!isManagedComponent(code) || !isHandledEvent(eventType)) return;
  if (LumoComponentOperation* previous = getActiveComponentOperation(code, document.text("//message/productVersion"))) {
    removeComponentOperation(previous);
  }
  if (LumoComponentOperation* operation =
          addComponentOperation(xml, COMPONENT_STATE_FROM_EVENT, COMPONENT_MODE_FROM_EVENT, "", "", true)) {
    refreshUIState(operation->m_isDependencyEvent, false, eventType);
  }
}

LumoComponentOperation* LumoComponentManager::addComponentOperation(const std::string& xml, eLumoComponentState state,
                                                                    eLumoComponentMode mode, const std::string& sapCode,
                                                                    const std::string& version, bool autoUpdate) {
  const XmlReader document(xml);
  if (!document) return nullptr;
  const Entry entry(*this);
  if (state == COMPONENT_AVAILABLE) {
    if (mode != COMPONENT_INSTALL && mode != COMPONENT_UPDATE) return nullptr;
    auto operation = std::make_unique<LumoComponentOperation>(this, sapCode);
    operation->m_productVersion = version;
    operation->m_mode = mode;
    operation->m_state = COMPONENT_AVAILABLE;
    operation->m_autoUpdate = autoUpdate;
    return m_operations.emplace_back(std::move(operation)).get();
  }

  const std::string eventType = document.text("//message/eventType");
  const EventRow* row = eventRow(eventType);
  if (!row) return nullptr;
  auto operation = std::make_unique<LumoComponentOperation>(this, document.text("//message/productCode"));
  operation->m_productVersion = document.text("//message/productVersion");
  operation->m_isDependencyEvent = document.text("//message/isDependencyEvent") == "true";
  if (row->readsErrorCode) operation->m_errorCode = document.text("//message/errorCode");
  if (row->readsProgress) operation->m_progress = document.text("//message/progress");
  operation->m_mode = row->mode;
  operation->m_state = row->state;
  operation->m_cancelled = row->cancelled;
  if (row->readsErrorCode && operation->m_errorCode == kUpdateAvailableCode) {
    operation->m_mode = COMPONENT_UPDATE;
    operation->m_state = COMPONENT_AVAILABLE;
  }
  if (operation->m_launch) runEventAction(*operation, eventType);
  return m_operations.emplace_back(std::move(operation)).get();
}

void LumoComponentManager::runEventAction(const LumoComponentOperation& operation, const std::string& eventType) {
  const std::string& code = operation.m_sapCode;
  const bool pelto = code == kPelto;
  const bool tidewell = code == kTidewell;
  const bool cancel = eventType == "Install-Cancel" || eventType == "Update-Cancel";
  const bool done = eventType == "Install" || eventType == "Update";

  using P = LumoComponentProcesses;
  if (eventType == "Install-Start" || eventType == "Update-Start") {
    if (pelto) {
      if (eventType == "Install-Start") kLog.info("Terminating PeltoProcess.");
      runProcessAction(&P::stopCompanion);
    } else if (tidewell && eventType == "Update-Start") {
      kLog.info("Terminating Tidewell.");
      runProcessAction(&P::stopFileSyncForUpdate);
    }
  } else if (eventType == "Update-Error") {
    // Whatever the error, the version that is still installed runs again.
    if (tidewell) {
      kLog.info("Error while updating Tidewell. Trying to launch older version Tidewell");
      runProcessAction(&P::startFileSync);
    } else if (pelto) {
      kLog.info("Error while updating Pelto. Trying to launch older version Pelto");
      runProcessAction(&P::startCompanion);
    }
  } else if (cancel || done) {
    if (pelto) {
      kLog.info("Launching PeltoProcess.");
      runProcessAction(&P::startCompanion);
    } else if (tidewell) {
      kLog.info("Launching Tidewell and enabling Assets panel.");
      runProcessAction(done ? &P::initializeSyncWorkflows : &P::startFileSync);
    } else if (done && code == kShelvan) {
      launchShelvan();
    }
  }
}

void LumoComponentManager::launchShelvan() {
  CmdCntrClient& broker = *context().getCmdCntrClient();
  if (broker.isAppRunningEx(kShelvan)) return;
  kLog.info("Launching Shelvan process");
  if (!broker.launchAppEx(kShelvan, false, "", true)) kLog.warn("Failed to launch shelvan process");
}

void LumoComponentManager::removeComponentOperation(LumoComponentOperation* operation) {
  const Entry entry(*this, Entry::kListsOnly);
  const auto found = std::ranges::find(m_operations, operation, &std::unique_ptr<LumoComponentOperation>::get);
  if (found != m_operations.end()) m_operations.erase(found);
}

void LumoComponentManager::refreshUIState(bool isDependencyEvent, bool isUILaunch, const std::string& eventType) {
  kLog.info("Inside RefreshUI.");
  const Entry entry(*this);
  int installAvailable = 0;
  int updateAvailable = 0;
  int progress = 0;
  int error = 0;
  int completed = 0;
  int installed = 0;
  int updated = 0;
  bool anyNeedsUser = false;
  for (const auto& operation : m_operations) {
    const bool update = operation->m_mode == COMPONENT_UPDATE;
    switch (operation->m_state) {
      case COMPONENT_AVAILABLE:
        anyNeedsUser |= operation->needsUser();
        if (update || operation->needsUser()) ++updateAvailable;
        if (!update) ++installAvailable;
        break;
      case COMPONENT_IN_PROGRESS: ++progress; break;
      case COMPONENT_ERROR: ++error; break;
      case COMPONENT_COMPLETED:
        ++completed;
        ++(update ? updated : installed);
        break;
      default: break;
    }
  }
  const int total = static_cast<int>(m_operations.size());
  kLog.trace(
      "Inside RefreshUI. Components Status: Total(%d), InstallAvailable(%d) UpdateAvailable(%d) Progress(%d) "
      "Error(%d) Completed(%d) Installed(%d) Updated(%d)",
      total, installAvailable, updateAvailable, progress, error, completed, installed, updated);

  if (installAvailable == total) {
    if (!isDependencyEvent) sendAsyncDeploymentStartEvent();
    hideAllExperience(isDependencyEvent, isUILaunch, false);
  } else if (progress > 0) {
    if (isDependencyEvent) return;
    sendAsyncDeploymentProgressEvent(completed);
    if (unfinishedOperation(kTidewell)) finalizeSyncWorkflows("Update-Progress", "false", "", "", "0", true);
    showProgressExperienceForYarrow(completed);
  } else if (error > 0) {
    if (isDependencyEvent) {
      kLog.info("Skipping to show error for Lumo Components. It is a dependency component.");
      return;
    }
    sendAsyncDeploymentErrorEvent(completed);
    if (isComponentInError(kTidewell)) {
      kLog.info("Showing error on Assets panel.");
      finalizeSyncWorkflows("Update-Error", "false", "", "", "", false);
    }
    kLog.info("Showing error for Lumo components.");
    showErrorExperienceForYarrow();
  } else if (updateAvailable == 0) {
    bool showCompletion = false;
    if (completed == total) {
      if (!isDependencyEvent) sendAsyncDeploymentEndEvent();
      showCompletion = updated > 0;
    }
    hideAllExperience(isDependencyEvent, isUILaunch, showCompletion);
  } else {
    if (isDependencyEvent) return;
    if (updateAvailable == total) sendAsyncDeploymentStartEvent();
    if (!anyNeedsUser && isAutoUpdateOfComponentsEnabled()) return;  // the updates go ahead without the user
    if (unfinishedOperation(kTidewell)) {
      kLog.info("Showing update available screen on Assets panel.");
      finalizeSyncWorkflows("Update-Start", "true", "", "", "", false);
    }
    kLog.info("Showing update available for Lumo components.");
    if (eventType == "Install-Start" || eventType == "Install-Progress") {
      kLog.info("Ignoring update available experience.");
      return;
    }
    showUpdateAvailableExperience();
  }
}

int LumoComponentManager::getNormalizedProgress(int completed) {
  const Entry entry(*this, Entry::kListsOnly);
  if (m_operations.empty()) return -1;
  const bool autoUpdates = isAutoUpdateOfComponentsEnabled();
  const auto counted = std::ranges::count_if(m_operations, [&](const auto& operation) {
    return autoUpdates || operation->m_state != COMPONENT_AVAILABLE || operation->m_mode != COMPONENT_UPDATE;
  });
  if (counted < 1) return -1;
  // Single precision at every step, each truncated, as the sibling processes expect the figures.
  const float weight = static_cast<float>(100.0 / static_cast<double>(counted));
  int result = static_cast<int>(static_cast<float>(completed) * weight);
  for (const auto& operation : m_operations) {
    const bool running = operation->m_state == COMPONENT_IN_PROGRESS || operation->m_state == COMPONENT_ERROR;
    if (!running || operation->m_progress.empty()) continue;
    const float share = static_cast<float>(progressPercent(operation->m_progress)) * (weight / 100.0f);
    result = static_cast<int>(static_cast<float>(result) + share);
  }
  return std::max(result, -1);
}

void LumoComponentManager::getErrorDetails(bool& isPri1InstallError, std::string& errorCode) {
  const Entry entry(*this, Entry::kListsOnly);
  for (const auto& operation : m_operations) {
    if (operation->m_state != COMPONENT_ERROR) continue;
    if (operation->m_priority == 0 && operation->m_mode == COMPONENT_INSTALL) {
      isPri1InstallError = true;
      errorCode = operation->m_errorCode;
      return;
    }
    if (errorCode.empty()) errorCode = operation->m_errorCode;
  }
}

bool LumoComponentManager::sendAsyncDeploymentEvent(const std::string& eventType, int progress,
                                                    const std::string& errorCode) {
  kLog.info("Inside sendAsyncDeploymentEvent. EventType:%s Progress:%d ErrorCode:%s", eventType.c_str(), progress,
            errorCode.c_str());
  XmlBuilder event("message");
  event.add("eventType", eventType).add("productCode", "ASYNC");
  if (progress >= 0 && progress <= 100) event.add("progress", progress);
  event.addUnlessEmpty("errorCode", errorCode);
  const std::string xml = event.str();
  kLog.info("Inside sendAsyncDeploymentEvent. EventXML: %s", xml.c_str());
  context().getCmdCntrClient()->sendBroadcastMessage(kDeploymentEvent, xml);
  return true;
}

bool LumoComponentManager::sendAsyncDeploymentStartEvent() {
  return sendAsyncDeploymentEvent("Start", -1, "");
}

bool LumoComponentManager::sendAsyncDeploymentProgressEvent(int completed) {
  return sendAsyncDeploymentEvent("Progress", getNormalizedProgress(completed), "");
}

bool LumoComponentManager::sendAsyncDeploymentErrorEvent(int completed) {
  bool isPri1InstallError = false;
  std::string errorCode;
  getErrorDetails(isPri1InstallError, errorCode);
  return sendAsyncDeploymentEvent("Error", getNormalizedProgress(completed), errorCode);
}

bool LumoComponentManager::sendAsyncDeploymentEndEvent() {
  return sendAsyncDeploymentEvent("End", -1, "");
}

bool LumoComponentManager::isAutoUpdateOfComponentsEnabled() {
  ApplicationContext& self = context();
  return isSelfUpdateEnabled(false) && (self.isAutoUpdateOn() || !self.getRunnelInstallerWorkflowId().empty());
}

bool LumoComponentManager::isManagedComponent(const std::string& sapCode) {
  return getManagedComponent(sapCode) != nullptr;
}

bool LumoComponentManager::isYarrowDependencyComponent(const std::string& sapCode) {
  return isManagedComponent(sapCode);
}

const LumoManagedComponent* LumoComponentManager::getManagedComponent(const std::string& sapCode) {
  const Entry entry(*this, Entry::kListsOnly);
  const auto found = std::ranges::find(m_managedComponents, sapCode, &LumoManagedComponent::sapCode);
  return found == m_managedComponents.end() ? nullptr : found->get();
}

bool LumoComponentManager::isHandledEvent(const std::string& eventType) {
  return eventRow(eventType) != nullptr;
}

LumoComponentOperation* LumoComponentManager::getActiveComponentOperation(const std::string& sapCode,
                                                                          const std::string& version) {
  const Entry entry(*this, Entry::kListsOnly);
  const auto found = std::ranges::find_if(m_operations, [&](const auto& operation) {
    return operation->m_sapCode == sapCode && operation->m_productVersion == version;
  });
  return found == m_operations.end() ? nullptr : found->get();
}

LumoComponentOperation* LumoComponentManager::getActiveComponentOperation(const std::string& sapCode) {
  const Entry entry(*this, Entry::kListsOnly);
  const auto found = std::ranges::find(m_operations, sapCode, &LumoComponentOperation::m_sapCode);
  return found == m_operations.end() ? nullptr : found->get();
}

LumoComponentOperation* LumoComponentManager::unfinishedOperation(const std::string& sapCode) {
  const auto found = std::ranges::find_if(m_operations, [&](const auto& operation) {
    return operation->m_sapCode == sapCode && operation->m_state != COMPONENT_COMPLETED;
  });
  return found == m_operations.end() ? nullptr : found->get();
}

bool LumoComponentManager::isComponentActive(const std::string& sapCode) {
  const Entry entry(*this, Entry::kListsOnly);
  return unfinishedOperation(sapCode) != nullptr;
}

bool LumoComponentManager::isComponentInError(const std::string& sapCode) {
  const Entry entry(*this, Entry::kListsOnly);
  return std::ranges::any_of(m_operations, [&](const auto& operation) {
    return operation->m_sapCode == sapCode && operation->m_state == COMPONENT_ERROR;
  });
}

bool LumoComponentManager::isPri1ComponentPresent() {
  const Entry entry(*this, Entry::kListsOnly);
  return std::ranges::any_of(m_operations, [](const auto& operation) { return operation->m_priority == 0; });
}

bool LumoComponentManager::isAnyErrorDismissed() {
  const Entry entry(*this, Entry::kListsOnly);
  return std::ranges::any_of(m_operations, [](const auto& operation) { return operation->m_errorDismissed; });
}

void LumoComponentManager::getProductforVersioning(std::vector<std::string>& products) {
  kLog.info("Inside get products for versioning");
  const Entry entry(*this, Entry::kListsOnly);
  for (const auto& component : m_managedComponents) {
    if (!component->showVersion) continue;
    kLog.info("Product for versioning is %s", component->sapCode.c_str());
    products.push_back(component->sapCode);
  }
}
