/*
 * Runs one deep-link workflow as a state machine on its own thread. Each pass of execute() carries
 * out the current state and offers its result through commitStep(), until finish() reports the
 * outcome. Messages from the UI and from product deployment arrive through the handle functions,
 * which move the state with moveByHandler() and set the wake event. Both sides share the state,
 * the error and the record under m_mutex, and a version number settles races: a step's result is
 * dropped if a handler moved the state while it ran.
 */
#include "apps/deeplinks/DeepLinkWorkflowExecutor.h"

#include <optional>
#include <utility>

#include "apps/HearthcoreCommonUtils.h"
#include "apps/deeplinks/CampaignDataFetch.h"
#include "apps/deeplinks/DeepLinkManager.h"
#include "apps/deeplinks/OpenDocumentHandler.h"
#include "apps/deeplinks/PanelSwitchHandler.h"
#include "apps/deeplinks/ProductInstallLaunchHandler.h"
#include "apps/deeplinks/RouteToPathHandler.h"
#include "core/ApplicationContext.h"
#include "core/PrefsManagerWrapper.h"
#include "os/Clock.h"
#include "os/Stop.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr Log kLog{"DeepLinkWorkflowExecutor"};

using norvu::Hearthcore::HearthcoreCommonUtils;
using TamselUtils::EventUtils::CreateEvnt;
using TamselUtils::EventUtils::DestroyEvent;
using TamselUtils::EventUtils::SetEvnt;
using TamselUtils::EventUtils::WaitforEvent;

// Relies on the wait states being numbered in one unbroken block; a wait state outside it would
// fall to the default case of execute() and finish the workflow.
bool isWaitState(int state) {
  return state >= STATE_WAIT_UI_LAUNCH && state <= STATE_WAIT_PRODUCT_INSTALL;
}

}  // namespace

DeepLinkWorkflowExecutor::DeepLinkWorkflowExecutor(DeepLinkWorkflowData& data, DeepLinkManager* manager)
    : m_state(getStateFromWorkflowData(data)), m_workflowData(data), m_manager(manager) {
  kLog.info("Creating executer for workflow: %s", data.m_workflowId.c_str());
  m_finishedEvent = CreateEvnt();
  m_wakeEvent = CreateEvnt();
}

DeepLinkWorkflowExecutor::~DeepLinkWorkflowExecutor() {
  // The owner has joined the thread; this is only for an executor that never started or was given up on.
  stop();
  join();
  DestroyEvent(m_finishedEvent);
  DestroyEvent(m_wakeEvent);
  kLog.trace("~DeepLinkWorkflowExecutor()");
}

// A known type leads straight to its step, whose state number must stay one above the type's:
// WORKFLOW_TYPE_OPEN_DOCUMENT is 4, so the state is 5. Without a type, a campaign key means the
// data has to be fetched first, and with neither there is nothing to run.
int DeepLinkWorkflowExecutor::getStateFromWorkflowData(const DeepLinkWorkflowData& data) {
  if (data.m_workflowType >= WORKFLOW_TYPE_INSTALL_LAUNCH && data.m_workflowType <= WORKFLOW_TYPE_OPEN_DOCUMENT) {
    return data.m_workflowType + 1;
  }
  return data.m_campaignKey.empty() ? STATE_IDLE : STATE_FETCH_WORKFLOW_DATA;
}

bool DeepLinkWorkflowExecutor::start() {
  return m_executorThread.start([this] { ExecutorThreadProc(this); });
}

void DeepLinkWorkflowExecutor::ExecutorThreadProc(void* argument) {
  auto& self = *static_cast<DeepLinkWorkflowExecutor*>(argument);
  // Opened before run(), because abandon() and hasEnded() ask this gate where the thread stands.
  const TamselUtils::ForeignCallGate::Scope gate(self.m_gate);
  try {
    self.run();
  } catch (const TamselUtils::ForeignCallGate::Left&) {
    // Teardown left this thread inside a foreign call and has gone on to free what the workflow used, the log
    // included: only the executor, which is never deleted, is still ours, and there is nothing left to do with it.
  }
}

void DeepLinkWorkflowExecutor::run() {
  // Copied once because fetching campaign data rebuilds the identifier; the start and end messages
  // thus name the workflow alike.
  const std::string id = workflowId();
  kLog.info("Executer thread started for %s", id.c_str());
  while (m_isRunning && !os::stopRequested()) execute();
  // A stop request can end the loop with the flag still set. The flag is cleared before either
  // event is signalled, so whoever wakes finds the executor no longer running.
  m_isRunning = false;
  if (m_manager) m_manager->setManagerEvent();
  SetEvnt(m_finishedEvent);
  kLog.info("Executer thread ended for %s", id.c_str());
}

void DeepLinkWorkflowExecutor::stop() {
  // Goes first, so that the loop in run() finds it false whichever of the following calls wakes
  // the thread.
  m_isRunning = false;
  m_workflowData.m_isCancelled = true;  // a download in progress stops at its next progress report
  m_executorThread.requestStop();       // ends the thread's sleeps, waits and transfers
  SetEvnt(m_wakeEvent);
}

// True means the thread has ended its run or is not running. On the executor's own thread the
// answer is false at once, since it would otherwise wait for itself. After a timeout, the thread's
// own status decides.
bool DeepLinkWorkflowExecutor::waitForEnd(std::chrono::milliseconds timeout) {
  if (!m_executorThread.isRunning()) return true;
  if (m_executorThread.isCurrentThread()) return false;
  if (WaitforEvent(m_finishedEvent, timeout.count()) != 0) return !m_executorThread.isRunning();
  SetEvnt(m_finishedEvent);  // the end stays signalled for whoever waits next
  return true;
}

void DeepLinkWorkflowExecutor::join() {
  // A thread cannot join itself, so a call from the executor thread does nothing.
  if (!m_executorThread.isCurrentThread()) m_executorThread.stopAndJoin();
}

// Gives the thread up if it is inside a foreign call; otherwise returns false and leaves it to be
// joined. After true the executor must stay allocated, because the thread still refers to it when
// it comes back.
bool DeepLinkWorkflowExecutor::abandon() {
  if (!m_gate.leaveIfInside()) return false;
  m_executorThread.waitForFinish(nullptr, true);  // lets the thread go, unjoined
  return true;
}

bool DeepLinkWorkflowExecutor::hasEnded() const {
  return m_gate.hasEnded();
}

DeepLinkWorkflowData DeepLinkWorkflowExecutor::workflowData() const {
  // Handlers work on this copy because fetchWorkflowData() may replace the record on the executor
  // thread. It takes m_mutex, so it must not be called with that lock held.
  const std::lock_guard lock(m_mutex);
  return m_workflowData;
}

std::string DeepLinkWorkflowExecutor::workflowId() const {
  const std::lock_guard lock(m_mutex);
  return m_workflowData.m_workflowId;
}

// The caller holds m_mutex. Raising the version is what makes a step already under way lose its
// claim to set the next state.
void DeepLinkWorkflowExecutor::moveByHandler(int state) {
  m_state = state;
  ++m_stateVersion;
}

std::uint64_t DeepLinkWorkflowExecutor::beginStep() const {
  const std::lock_guard lock(m_mutex);
  return m_stateVersion;
}

// Stores a step's result if no handler has moved the state since beginStep(). Say a step begins at
// version 3 and the user cancels: the handler sets STATE_FINISH and version 4, and the step's
// commit with 3 is refused, so the cancellation stands. The commit itself does not raise the
// version.
bool DeepLinkWorkflowExecutor::commitStep(std::uint64_t version, int state, int errorType) {
  const std::lock_guard lock(m_mutex);
  if (m_stateVersion != version) return false;  // an answer of the UI came meanwhile: it stands
  m_errorType = errorType;
  m_state = state;
  return true;
}

void DeepLinkWorkflowExecutor::setErrorCode(std::string code) {
  const std::lock_guard lock(m_mutex);
  m_errorCode = std::move(code);
}

void DeepLinkWorkflowExecutor::execute() {
  const int state = m_state;
  kLog.info("DeepLinkWorkflowExecutor: executing state: %d", state);
  if (isWaitState(state)) {
    // Does not ask why it woke: run() calls execute() again, which reads the state afresh.
    // Handlers therefore change the state before they set the event, and a needless signal costs
    // one extra pass.
    WaitforEvent(m_wakeEvent, TamselUtils::EventUtils::kNoTimeLimit);
    return;
  }
  const std::uint64_t version = beginStep();
  switch (state) {
    case STATE_FETCH_WORKFLOW_DATA: {
      const DeepLinkErrorType error = fetchWorkflowData();
      int next = STATE_FINISH;
      if (error == DEEPLINK_ERROR_NONE) {
        const std::lock_guard lock(m_mutex);
        // The record now holds the type from the card, so this normally leads to that type's step.
        next = initialState();
        if (next == STATE_FETCH_WORKFLOW_DATA) next = STATE_FINISH;  // the card named no type we run
      }
      commitStep(version, next, error);
      break;
    }
    case STATE_INSTALL_LAUNCH: {
      // For a document, wait for the deployment events from the moment the install is asked for.
      const bool forDocument = m_workflowData.m_workflowType == WORKFLOW_TYPE_OPEN_DOCUMENT;
      std::uint64_t waiting = version;
      if (forDocument) {
        const std::lock_guard lock(m_mutex);
        moveByHandler(STATE_WAIT_PRODUCT_INSTALL);
        // The step's own move raised the version, so a failure has to be committed against the new
        // number; the old one would be refused.
        waiting = m_stateVersion;
      }
      const int error = ProductInstallLaunchHandler::execute(m_workflowData);
      // A document whose install was requested successfully commits nothing and stays waiting;
      // handleProductDeploymentEvent() moves it on. Other workflows are finished once the request
      // is made.
      if (!forDocument || error != DEEPLINK_ERROR_NONE) commitStep(waiting, STATE_FINISH, error);
      break;
    }
    // The handler runs while the arguments are evaluated, before commitStep() takes the lock, so
    // message threads are not held up by it.
    case STATE_SWITCH_PANEL: commitStep(version, STATE_FINISH, PanelSwitchHandler::execute(m_workflowData)); break;
    case STATE_ROUTE_TO_PATH: commitStep(version, STATE_FINISH, RouteToPathHandler::execute(m_workflowData)); break;
    case STATE_OPEN_DOCUMENT: {
      const int error = openDocument();
      if (error == DEEPLINK_ERROR_DOC_DOWNLOAD_FAILED) {
        // Does not finish yet: the user may still answer with retry or cancel, which
        // handleOpenDocumentDeepLinkWorkflowAction() takes up.
        commitStep(version, STATE_WAIT_USER_ACTION, error);
      } else if (error == DEEPLINK_ERROR_APP_NOT_INSTALLED) {
        // The state stays at opening the document while the prompt is prepared. If a handler has
        // moved it meanwhile, no prompt is shown.
        if (os::stopRequested() || !commitStep(version, STATE_OPEN_DOCUMENT, error)) break;
        DeepLinkManager::sendAnalyticsEvent(m_workflowData, "render", "download-modal");
        showInstallAppPrompt(beginStep());
      } else {
        commitStep(version, STATE_FINISH, error);
      }
      break;
    }
    case STATE_FINISH: finish(); break;
    default: commitStep(version, STATE_FINISH, m_errorType); break;
  }
}

int DeepLinkWorkflowExecutor::openDocument() {
  // The step's waits and transfers end at a stop of the step, which a stop of the thread asks for too.
  std::stop_source step;
  {
    const std::lock_guard lock(m_mutex);
    // Copies of a stop_source share one stop state, so a cancel handler that copies this member
    // can end the step running here.
    m_stepStop = step;
  }
  int error = DEEPLINK_ERROR_NONE;
  {
    // Passes a stop of the whole thread on to the step. If that stop was requested earlier,
    // std::stop_callback runs the function right away, so it is not missed.
    const std::stop_callback forward(os::stopToken(), [step]() mutable { step.request_stop(); });
    const os::StopScope scope(step.get_token());
    error = OpenDocumentHandler::execute(m_workflowData);
  }
  const std::lock_guard lock(m_mutex);
  // Leaves a source without a stop state, so a cancel that arrives after the step has nothing to
  // stop.
  m_stepStop = std::stop_source(std::nostopstate);
  return error;
}

void DeepLinkWorkflowExecutor::finish() {
  m_isRunning = false;
  const int errorType = m_errorType;
  if (errorType == DEEPLINK_ERROR_NONE) {
    DeepLinkManager::sendAnalyticsEvent(m_workflowData, "request", "process");
    return;
  }
  std::string code;
  {
    const std::lock_guard lock(m_mutex);
    // A code set by a handler is more exact and is kept: a cancelled download reports
    // "userCancelDocDownload" and not the general "userCancelled".
    if (m_errorCode.empty()) m_errorCode = getErrorCodeFromErrorType(static_cast<DeepLinkErrorType>(errorType));
    code = m_errorCode;
  }
  DeepLinkManager::sendAnalyticsErrorEvent(m_workflowData, code, "");
  // A cancellation is still recorded in the analytics above, but raises no notification.
  if (errorType != DEEPLINK_ERROR_USER_CANCELLED) {
    DeepLinkManager::showErrorExperience(static_cast<DeepLinkErrorType>(errorType), code);
  }
}

DeepLinkErrorType DeepLinkWorkflowExecutor::fetchWorkflowData() {
  kLog.trace("Fetching workflow data");
  ApplicationContext& context = *ApplicationContext::GetInstance();
  // The address is looked up in order: the preference, with the manager's URL as its fallback,
  // then the built-in default if the result is empty.
  const std::string fallback = m_manager ? m_manager->getCampaignDataURL() : std::string();
  std::string endpoint =
      context.getPrefsManager()->getNamespaceProperty("tessel.container", "merrowCampaignDataURL", fallback.c_str());
  if (endpoint.empty()) endpoint = defaultCampaignDataURL();
  kLog.info("Getting workflow data: baseURL: %s", endpoint.c_str());
  kLog.info("Getting workflow data: Fetching data using from personalization service");
  std::string response;
  if (!fetchCampaignData(endpoint, m_workflowData.m_campaignKey, response)) {
    kLog.error("Getting workflow data: Unable to fetch data from personalization service");
    return DEEPLINK_ERROR_FETCH_DATA_FAILED;
  }
  if (response.empty()) {
    kLog.error("Getting workflow data: Empty response from personalization service");
    return DEEPLINK_ERROR_FETCH_DATA_FAILED;
  }
  // Message threads read the record while this runs: fill a copy, and put it in place under the lock.
  DeepLinkWorkflowData filled = m_workflowData;
  bool isValid = true;
  const bool populated = filled.populateWorkflowDataFromMerrowResponse(response, isValid);
  {
    const std::lock_guard lock(m_mutex);
    // Stored even when parsing failed, so that the error event carries the analytics fields read
    // up to that point.
    m_workflowData = filled;
  }
  if (!populated) {
    kLog.error("Getting workflow data: Invalid response from personalization service");
    // The distinction reaches the user: DEEPLINK_ERROR_NOT_APPLICABLE has a notification text of
    // its own, while invalid data gets the generic one.
    return isValid ? DEEPLINK_ERROR_INVALID_DATA : DEEPLINK_ERROR_NOT_APPLICABLE;
  }
  kLog.info("Got workflow data successfully");
  return DEEPLINK_ERROR_NONE;
}

// Asks the user to install the missing app, and returns true once the UI confirms that the dialog
// is shown. If the desktop app is not running it is launched instead: handleAppsUILoaded() later
// restarts the workflow, which opens the document again, finds the app still missing and comes
// back here to prompt.
bool DeepLinkWorkflowExecutor::showInstallAppPrompt(std::uint64_t version) {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  if (!HearthcoreCommonUtils::isStarloomRunning()) {
    // Waiting for the apps UI begins before the launch, so that its notice cannot come too early.
    {
      const std::lock_guard lock(m_mutex);
      if (m_stateVersion != version) return false;
      moveByHandler(STATE_WAIT_APPS_UI_LOADED);
      version = m_stateVersion;
    }
    if (!HearthcoreCommonUtils::launchStarloom({}, true, {})) {
      kLog.error("The desktop app could not be launched for workflow: %s", m_workflowData.m_workflowId.c_str());
      commitStep(version, STATE_FINISH, DEEPLINK_ERROR_APP_LAUNCH_FAILED);
    }
    return false;
  }

  context.sendAsyncMessageToContainerUI("ShowContainerWindow", "", false);
  // The user's answer is taken from the moment the prompt may be on screen.
  {
    const std::lock_guard lock(m_mutex);
    if (m_stateVersion != version) return false;
    // Cleared before the prompt is first sent, so that the acknowledgement of an earlier prompt is
    // not taken for this one.
    m_isPromptAcknowledged = false;
    m_isPromptShown = false;
    moveByHandler(STATE_WAIT_USER_ACTION);
    // Takes up the version after our own move; otherwise the loop below would mistake that move
    // for an answer from the user.
    version = m_stateVersion;
  }
  const std::string prompt = XmlBuilder("data")
                                 .add("workflowIdentifier", m_workflowData.m_workflowId)
                                 .add("sapCode", m_workflowData.getWorkflowParam("sapCode"))
                                 .pretty();
  for (int tick = 1; tick <= kPromptTicks; ++tick) {
    if (!m_isRunning) return false;
    // Tick 1 gives a remainder of 0, so the prompt goes out at once, and again every
    // kPromptResendTicks ticks until it is acknowledged, in case the UI was not yet listening.
    if ((tick - 1) % kPromptResendTicks == 0)
      context.sendMessageToJSContainerUI("ShowInstallAppPrompt", prompt, false, true);
    if (!os::Clock::sleep(kPromptTick) || !m_isRunning) return false;
    if (m_isPromptAcknowledged) break;
    // The user answered, or the workflow was asked for again: the handler's state stands.
    if (beginStep() != version) return false;
  }
  const char* failure = nullptr;
  if (!m_isPromptAcknowledged) {
    failure = "appInstallPromptAckError";
  } else if (!m_isPromptShown) {
    failure = "appInstallPromptResponseError";
  }
  // The state remains STATE_WAIT_USER_ACTION, so the next pass of execute() sleeps until the user
  // answers.
  if (!failure) return true;
  const std::lock_guard lock(m_mutex);
  if (m_stateVersion != version) return false;  // the user answered all the same
  m_errorType = DEEPLINK_ERROR_EXECUTION_FAILED;
  m_errorCode = failure;
  m_state = STATE_FINISH;
  return false;
}

// Handles a repeated request for a workflow that is already here. One waiting for the user starts
// over, one waiting for an install shows its progress again, and in other states the request is
// ignored because the work is under way.
void DeepLinkWorkflowExecutor::handleWorkflowRetrigger() {
  bool showAgain = false;
  {
    const std::lock_guard lock(m_mutex);
    if (m_state == STATE_WAIT_USER_ACTION) {
      // finish() prefers an existing code, so one left from the earlier attempt would mislabel a
      // later failure.
      m_errorCode.clear();
      moveByHandler(initialState());
    } else if (m_state == STATE_WAIT_PRODUCT_INSTALL) {
      showAgain = true;
    } else {
      return;
    }
  }
  if (showAgain) {
    OpenDocumentHandler::updateProgressOnUI(workflowData(), 0, false, true);
    return;
  }
  SetEvnt(m_wakeEvent);
}

bool DeepLinkWorkflowExecutor::handleUILaunch(const std::string&) {
  {
    const std::lock_guard lock(m_mutex);
    // A notice that nobody is waiting for is accepted without effect; restarting here would repeat
    // a step in progress.
    if (m_state != STATE_WAIT_UI_LAUNCH) return true;
    moveByHandler(initialState());
  }
  SetEvnt(m_wakeEvent);
  return true;
}

bool DeepLinkWorkflowExecutor::handleAppsUILoaded(const std::string&) {
  {
    const std::lock_guard lock(m_mutex);
    // Also ends the wait for the UI launch, since a loaded apps UI implies that the UI is up.
    if (m_state != STATE_WAIT_UI_LAUNCH && m_state != STATE_WAIT_APPS_UI_LOADED) return true;
    moveByHandler(initialState());
  }
  SetEvnt(m_wakeEvent);
  return true;
}

bool DeepLinkWorkflowExecutor::handleShowInstallAppPromptAck(const std::string& response) {
  // Stored before the acknowledgement, because showInstallAppPrompt() checks that one first. In
  // the reverse order, a dialog that did appear could be reported as
  // "appInstallPromptResponseError".
  m_isPromptShown = response == "dialogShown";
  m_isPromptAcknowledged = true;
  return true;
}

bool DeepLinkWorkflowExecutor::handleShowInstallAppPromptResponse(const std::string& response) {
  const char* analytics = nullptr;
  bool confirmed = false;
  {
    const std::lock_guard lock(m_mutex);
    // An answer counts only for a document workflow that is waiting for it, so a second click
    // after the first changes nothing.
    if (m_workflowData.m_workflowType == WORKFLOW_TYPE_OPEN_DOCUMENT && m_state == STATE_WAIT_USER_ACTION) {
      if (response == "cancel") {
        m_errorType = DEEPLINK_ERROR_USER_CANCELLED;
        m_errorCode = "userCancelAppInstallPrompt";
        moveByHandler(STATE_FINISH);
        analytics = "cancel";
      } else if (response == "confirm") {
        m_errorType = DEEPLINK_ERROR_NONE;
        m_errorCode.clear();
        // Confirming leads to the install and not back to the document; the document is opened
        // after the deployment event "Install" arrives.
        moveByHandler(STATE_INSTALL_LAUNCH);
        analytics = "download";
        confirmed = true;
      } else {
        m_errorType = DEEPLINK_ERROR_EXECUTION_FAILED;
        m_errorCode = "appInstallPromptError";
        moveByHandler(STATE_FINISH);
      }
    }
  }
  // Runs after the lock is released, because workflowData() takes m_mutex itself.
  if (confirmed) OpenDocumentHandler::updateProgressOnUI(workflowData(), 0, false, false);
  if (analytics) DeepLinkManager::sendAnalyticsEvent(workflowData(), "click", analytics);
  SetEvnt(m_wakeEvent);
  return true;
}

bool DeepLinkWorkflowExecutor::handleOpenDocumentDeepLinkWorkflowAction(const std::string& response) {
  const char* analytics = nullptr;
  int progressCall = -1;  // 0: cancelled, 1: retried
  bool ignoredRetry = false;
  std::optional<std::stop_source> running;
  {
    const std::lock_guard lock(m_mutex);
    if (m_workflowData.m_workflowType == WORKFLOW_TYPE_OPEN_DOCUMENT) {
      if (response == "cancel") {
        m_workflowData.m_isCancelled = true;
        // Copied under the lock but used after it, because request_stop() runs the registered
        // callbacks on the calling thread. Cancelling is accepted in any state, including in the
        // middle of a download.
        running = m_stepStop;
        m_errorType = DEEPLINK_ERROR_USER_CANCELLED;
        m_errorCode = "userCancelDocDownload";
        moveByHandler(STATE_FINISH);
        analytics = "cancel";
        progressCall = 0;
      } else if (response == "retry" && m_state != STATE_WAIT_USER_ACTION) {
        // Only an answer to the failure: during the run it started, a second one would download and open twice.
        ignoredRetry = true;
      } else if (response == "retry") {
        m_errorType = DEEPLINK_ERROR_NONE;
        m_errorCode.clear();
        // Starts the workflow's step afresh; the cleared error and code keep the failed attempt
        // out of the final report.
        moveByHandler(initialState());
        analytics = "retry";
        progressCall = 1;
      } else {
        // An answer that is neither cancel nor retry ends the workflow as a failed download.
        m_errorType = DEEPLINK_ERROR_EXECUTION_FAILED;
        m_errorCode = "docDownloadFailed";
        moveByHandler(STATE_FINISH);
      }
    }
  }
  // A download that reports no progress, having no size or stalling, ends now all the same.
  if (running) running->request_stop();
  if (ignoredRetry) kLog.info("Ignoring a retry while workflow: %s runs", workflowId().c_str());
  if (progressCall >= 0) OpenDocumentHandler::updateProgressOnUI(workflowData(), 0, progressCall == 0, false);
  if (analytics) DeepLinkManager::sendAnalyticsEvent(workflowData(), analytics, "message");
  SetEvnt(m_wakeEvent);
  return true;
}

bool DeepLinkWorkflowExecutor::handleProductDeploymentEvent(const std::string& xml) {
  // A quick check that avoids parsing events nobody waits for. It is made without the lock, so the
  // state is checked again below before anything changes.
  if (m_state != STATE_WAIT_PRODUCT_INSTALL) return true;
  const XmlReader event(xml);
  if (!event) return false;
  const std::string productCode = event.text("//productCode");
  const std::string eventType = event.text("//eventType");
  int progress = 1;  // no progress message
  bool removeStatus = false;
  bool cancelled = false;
  {
    const std::lock_guard lock(m_mutex);
    // Events for other products are ignored, as installs unrelated to this workflow may be running
    // at the same time.
    if (m_state == STATE_WAIT_PRODUCT_INSTALL && productCode == m_workflowData.getWorkflowParam("sapCode")) {
      if (eventType == "Install") {
        // The app is now installed, so the document step runs again from its beginning.
        moveByHandler(initialState());
      } else if (eventType == "Cancel-Complete") {
        m_errorType = DEEPLINK_ERROR_USER_CANCELLED;
        m_errorCode = "userCancelAppInstall";
        moveByHandler(STATE_FINISH);
        progress = 0;
        removeStatus = true;
        cancelled = true;
      } else if (eventType == "Install-Error") {
        m_errorType = DEEPLINK_ERROR_EXECUTION_FAILED;
        m_errorCode = "productInstallFailed";
        // A failed install waits for the user and does not finish, so that retry or cancel remains
        // possible.
        moveByHandler(STATE_WAIT_USER_ACTION);
        progress = -1;
      }
    }
  }
  // 0 follows a cancelled install and -1 a failed one; the starting value 1 skips the call, as it
  // does after a successful install.
  if (progress <= 0) OpenDocumentHandler::updateProgressOnUI(workflowData(), progress, removeStatus, false);
  if (cancelled) DeepLinkManager::sendAnalyticsEvent(workflowData(), "cancel", "message");
  SetEvnt(m_wakeEvent);
  return true;
}
