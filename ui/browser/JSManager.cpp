#include "ui/JSManager.h"

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/SharedLocks.h"
#include "os/KnownFolders.h"
#include "os/Stop.h"
#include "os/WindowServer.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/system/UIUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "services/SolkEvent.h"
#include "signin/SignInStateMachine.h"
#include "ui/PanelDataManager.h"
#include "ui/browser/Browser.h"

namespace {

constexpr Log kLog{"JSManager"};
constexpr const char* kStatusEvent = "TESSEL_BROWSER_STATUS";

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

std::string workflowName(int workflow) {
  switch (workflow) {
    case JSManager::INIT: return "INIT";
    case JSManager::SHUTDOWN: return "SHUTDOWN";
    case JSManager::RESTART: return "RESTART";
    default: return "";
  }
}

std::string stateName(int state) {
  switch (state) {
    case JSManager::NIL: return "NIL";
    case JSManager::LOAD_PRIMARY_BROWSER: return "LOAD_PRIMARY_BROWSER";
    case JSManager::WAIT_FOR_SIGNIN: return "WAIT_FOR_SIGNIN";
    case JSManager::FETCH_INIT_JSON: return "FETCH_INIT_JSON";
    case JSManager::NOTIFY_INIT_JSON: return "NOTIFY_INIT_JSON";
    case JSManager::END: return "END";
    case JSManager::RESET: return "RESET";
    default: return "";
  }
}

/// A window of the given size in the middle of the main screen's visible frame; the machine closes it when it ends.
void* createAppWindow(int width, int height, bool show) {
  TamselUtils::UIUtils::AppWindowData window;
  window.width = width;
  window.height = height;
  window.show = show;
  return TamselUtils::UIUtils::CreateAppWindow(window);
}

}  // namespace

std::atomic<unsigned int> JSManager::panelsLoadWaitMs = 30000;

JSManager::JSManager()
    : m_signInWaitEvent(&signInWaitCriticalSection), m_workflowWaitEvent(&workflowWaitCriticalSection) {}

JSManager::~JSManager() {
  stopThreads();
  // Each start of the library makes a machine of its own; its window must not outlive it.
  os::closeWindow(m_hostView);
}

std::string JSManager::getEnumString(int workflow, int state) {
  return "Workflow: " + workflowName(workflow) + ", State: " + stateName(state);
}

bool JSManager::setWorkflowUnlessShutDown(BrowserManagerWorkflow workflow) {
  BrowserManagerWorkflow current = m_workflow;
  while (current != SHUTDOWN) {
    if (m_workflow.compare_exchange_weak(current, workflow)) return true;
  }
  return false;
}

void JSManager::startWorkflow(const BrowserManagerWorkflow& request) {
  if (m_workflow == SHUTDOWN) return;
  if (request == SHUTDOWN) {
    m_workflow = SHUTDOWN;
    // Ends the step under way too: the wait for the page, its answer or the panel data gives way at once.
    m_thread.requestStop();
    m_signInWaitEvent.SetEvent();
    m_workflowWaitEvent.SetEvent();
    if (!m_thread.isCurrentThread()) m_thread.waitForFinish();
    return;
  }
  if (request == RESTART) {
    if (!setWorkflowUnlessShutDown(RESTART)) return;
    m_workflowWaitEvent.SetEvent();
  }
  // A pending sign-in wait gives way to the request, which would otherwise wait for the user.
  ++m_pendingRequests;
  m_signInWaitEvent.Wake();
  {
    const TamselUtils::AutoAcquireCriticalSection lock(browserStateMachineCriticalSection);
    if (m_workflow != SHUTDOWN) {
      kLog.info("startWorkflow(): %s", getEnumString(request, m_state).c_str());
      createWindow();
      if (!m_thread.isRunning()) {
        m_thread.waitForFinish();  // a thread that ended is joined before the next one starts
        m_thread.createNativeThread(&JSManager::executeStateMachine, this);
      }
      if (setWorkflowUnlessShutDown(INIT)) {
        m_state = request == RESTART ? RESET : LOAD_PRIMARY_BROWSER;
        m_workflowWaitEvent.SetEvent();
      }
    }
    --m_pendingRequests;
  }
}

void JSManager::onInitWorkflow() {
  kLog.info("onInitWorkflow()");
  startWorkflow(INIT);
}

void JSManager::onResetWorkflow() {
  kLog.info("onResetWorkflow()");
  startWorkflow(RESTART);
}

void JSManager::onShutdownWorkflow() {
  kLog.info("onShutdownWorkflow()");
  startWorkflow(SHUTDOWN);
}

void JSManager::onSignInCompleteEvent() {
  kLog.info("onSignInCompleteEvent()");
  switch (context().getSignInStateMachineObj()->getCurrentSignInState()) {
    case SignInStateMachine::STORING_DEVICE_TOKEN:
    case SignInStateMachine::FETCHING_ACCESS_TOKEN:
    case SignInStateMachine::SIGNED_IN_STATE: break;
    default: return;
  }
  m_signInWaitEvent.SetEvent();
}

void JSManager::onSignOutCompleteEvent() {
  kLog.info("onSignOutCompleteEvent()");
  m_signInWaitEvent.ResetEvent();
  kLog.info("onResetWorkflow()");
  startWorkflow(RESTART);
}

void JSManager::onProxyUpdateEvent(const std::string& user, const std::string& password) {
  kLog.info("onProxyUpdateEvent()");
  const std::string payload = XmlBuilder("data").add("user", user).add("password", password).str();
  MessageObject request;
  request.targetType = "Applet";
  request.targetID = "OMBRA_UIX";
  request.targetVersion = "1.0";
  request.targetInstanceID = "UIXInstance";
  request.message = "SetProxyCredentials";
  request.xmlData = payload;
  request.enableLog = false;
  context().getExternalGateway()->sendSyncMessage(request);
  // The container UI gets the same, also unlogged.
  request.targetID = "YarrowContainer_Native";
  request.targetInstanceID.clear();
  context().getExternalGateway()->sendAsyncMessageToApplet(request);
}

void JSManager::onNetworkRetryEvent() {
  kLog.info("onNetworkRetryEvent()");
}

void JSManager::onUIQuitEvent() {
  kLog.info("onUIQuitEvent()");
}

std::shared_ptr<Browser> JSManager::primaryBrowser() const {
  const std::lock_guard lock(m_browserMutex);
  return m_primaryBrowser;
}

void JSManager::onBrowserMessage(const MessageObject& message) {
  kLog.info("onBrowserMessage(): instanceId: %s , message: %s", message.sourceInstanceID.c_str(),
            message.message.c_str());
  const std::shared_ptr<Browser> browser = primaryBrowser();
  if (!browser) {
    kLog.info("onBrowserMessage(): PrimaryBrowser doesn't exists");
    return;
  }
  const std::string instanceId = browser->getInstanceId();
  if (instanceId.empty()) return;  // its view is being deleted
  const std::string& name = message.message;
  if (name == "HostLoadComplete" || name == "HostLoadError") {
    // The host page names its view in the payload; the source is the view host's.
    if (XmlReader(message.xmlData).text("//data/instanceID") != instanceId) return;
    if (name == "HostLoadComplete") {
      browser->onHostLoadComplete(message);
    } else {
      browser->onHostLoadError(message);
    }
    return;
  }
  if (message.sourceInstanceID != instanceId) return;
  using Handler = void (Browser::*)(const MessageObject&);
  static const std::map<std::string, Handler, std::less<>> kRoutes{
      {"InitConfigResponse", &Browser::onInitConfigResponse},
      {"PanelsLoadComplete", &Browser::onPanelsLoadComplete},
      {"PanelsLoadError", &Browser::onPanelsLoadError},
      {"DunmoreBrowserCallback", &Browser::onBrowserCallback},
  };
  if (const auto route = kRoutes.find(name); route != kRoutes.end()) ((*browser).*(route->second))(message);
}

std::string JSManager::sendMessageToJS(const std::string& name, const std::string& data, bool enableLog) {
  kLog.info("sendMessageToJS(): message: %s", name.c_str());
  const std::shared_ptr<Browser> browser = primaryBrowser();
  return browser ? browser->sendMessageToJS(name, data, enableLog) : "Failure";
}

void JSManager::createWindow() {
  const TamselUtils::AutoAcquireCriticalSection lock(browserStateMachineCriticalSection);
  if (m_hostView) return;
  kLog.info("createWindow(): creating native browser window");
  std::string marker;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kNorvuCommon, marker);
  TamselUtils::FileUtils::AppendPath(marker, "webview.debug");
  if (TamselUtils::FileUtils::PathExists(marker)) {
    os::announceApplication(os::executablePath(), "");  // a foreground application, so that the window shows
    m_hostView = createAppWindow(400, 400, true);
  } else {
    m_hostView = createAppWindow(10, 10, false);
  }
}

void JSManager::stopThreads() {
  startWorkflow(SHUTDOWN);
  m_thread.stopAndJoin();
}

void JSManager::executeStateMachine(void* self) {
  static_cast<JSManager*>(self)->runPasses();
}

void JSManager::runPasses() {
  kLog.info("executeStateMachine(): starting browser state machine thread");
  while (true) {
    kLog.info("executeStateMachine(): workflow loop: %s", getEnumString(m_workflow, m_state).c_str());
    {
      const TamselUtils::AutoAcquireCriticalSection lock(browserStateMachineCriticalSection);
      std::string initConfig;
      while (m_state != NIL && m_workflow != SHUTDOWN && m_workflow != RESTART) {
        kLog.info("executeStateMachine(): state loop: %s", getEnumString(m_workflow, m_state).c_str());
        if (!performStep(initConfig)) break;
      }
    }
    m_workflowWaitEvent.Wait(0);
    m_workflowWaitEvent.ResetEvent();
    if (m_workflow == SHUTDOWN || os::stopRequested()) {
      dropPrimaryBrowser();
      return;
    }
  }
}

bool JSManager::performStep(std::string& initConfig) {
  switch (m_state) {
    case LOAD_PRIMARY_BROWSER: {
      if (!primaryBrowser()) {
        kLog.info("executeStateMachine(): creating primary browser");
        auto browser = std::make_shared<Browser>(m_hostView, kStatusEvent);
        {
          // Published before the view is asked for: the page may answer at once.
          const std::lock_guard lock(m_browserMutex);
          m_primaryBrowser = browser;
        }
        browser->createView(false);
        kLog.info("executeStateMachine(): waiting for primaryBrowser PanelsLoadComplete");
        const int result = browser->wait(PANELS_LOAD_COMPLETE, panelsLoadWaitMs);
        if (result == 0) {
          kLog.info("executeStateMachine(): primary browser load complete");
        } else if (m_workflow == SHUTDOWN) {
          kLog.info("executeStateMachine(): shutdown while waiting for primaryBrowser PanelsLoadComplete");
        } else {
          reportLoadFailure(*browser, result);
        }
      }
      m_state = WAIT_FOR_SIGNIN;
      return true;
    }
    case WAIT_FOR_SIGNIN: {
      kLog.info("executeStateMachine(): waiting for SignInComplete");
      int result = 0;
      while (true) {
        if (m_signInWaitEvent.isSet()) break;
        if (m_pendingRequests > 0) return false;  // a request takes over; this is no sign-in
        result = m_signInWaitEvent.Wait(0);
        if (result != 0) break;
      }
      if (result == 0) {
        kLog.info("executeStateMachine(): WAIT_FOR_SIGNIN: wait signaled");
        m_state = FETCH_INIT_JSON;
      } else {
        kLog.error("executeStateMachine(): WAIT_FOR_SIGNIN: wait failed");
        m_state = NOTIFY_INIT_JSON;
      }
      return true;
    }
    case FETCH_INIT_JSON:
      kLog.info("executeStateMachine(): fetching panels data");
      initConfig = context().getPanelDataManager()->fetchAndProcessPanelsData(false);
      m_state = NOTIFY_INIT_JSON;
      return true;
    case NOTIFY_INIT_JSON:
      kLog.info("executeStateMachine(): checking for browser update");
      if (const auto browser = primaryBrowser()) browser->checkForUpdate(initConfig);
      m_state = END;
      return true;
    case END:
      kLog.info("executeStateMachine(): end state reached");
      if (primaryBrowser())
        sendBrowserStatusEvent(
            "TESSEL_BROWSER_STATUS_MISC",
            {{"Event_Type", "Browser_Mode"}, {"Browser_Mode", "LOCAL"}, {"Process_Mode", "DUNMORE"}});
      m_state = NIL;
      return true;
    case RESET:
      kLog.info("executeStateMachine(): reseting browsers");
      dropPrimaryBrowser();
      m_state = LOAD_PRIMARY_BROWSER;
      return true;
    default: m_state = NIL; return true;
  }
}

void JSManager::reportLoadFailure(Browser& browser, int waitResult) {
  MessageObject callback;
  callback.message = "DunmoreBrowserCallback";
  // The analytics service reads the attributes in the order they are added.
  Analytics::EventParams attributes{
      {"Process_Mode", "DUNMORE"}, {"Browser_Mode", "LOCAL"}, {"Error_Type", "wait_error"}};
  if (waitResult == 1) {
    callback.xmlData = "<loadDetails><status>timeout</status></loadDetails>";
    attributes.emplace_back("Error_Reason", "timeout");
    kLog.info("executeStateMachine(): primary browser load error with timeout");
  } else {
    callback.xmlData =
        "<loadDetails><status>error</status><errorCode></errorCode><errorType>platformError</errorType>"
        "</loadDetails>";
    attributes.emplace_back("Error_Reason", "platform_error");
    kLog.info("executeStateMachine(): primary browser load error with failure");
  }
  browser.onBrowserCallback(callback);
  sendBrowserStatusEvent("TESSEL_BROWSER_LOAD_ERROR", attributes);
}

void JSManager::sendBrowserStatusEvent(const std::string& subCode, const Analytics::EventParams& attributes) {
  Analytics::SolkEvent event;
  event.eventCode = kStatusEvent;
  event.eventSubCode = subCode;
  event.attributes = attributes;
  ExternalGateway* gateway = context().getExternalGateway();
  const std::string instance = gateway->getAppletInstanceID();
  std::string xml;
  event.toXMLString(xml);
  gateway->sendSyncMessageToApplet("Analytics_CoreExt", "1.0", "tessel.analytics.solk.sendEvent", xml, instance);
  std::string ingest;
  event.toIngestXMLString(ingest);
  gateway->sendSyncMessageToApplet("Analytics_CoreExt", "1.0", "tessel.analytics.ingest.sendEvent", ingest, instance);
}

void JSManager::dropPrimaryBrowser() {
  std::shared_ptr<Browser> browser = primaryBrowser();
  if (!browser) return;
  browser->destroyView();  // the view goes now, whoever still holds the browser
  const std::lock_guard lock(m_browserMutex);
  m_primaryBrowser.reset();
}
