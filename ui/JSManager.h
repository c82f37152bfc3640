#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/threads/NativeThread.h"
#include "services/SolkEvent.h"
#include "ui/browser/SmartWaitEvent.h"

class Browser;
class MessageObject;

/// The browser state machine: owns the primary browser, the web view of the container's main UI, and brings it up
/// on a thread of its own: view and panels, sign-in, server panel data, the page's configuration, the report.
///
/// Any thread may call it. The thread holds `browserStateMachineCriticalSection` for a whole pass; INIT and RESTART
/// requests take it too, and end a pending sign-in wait first (without counting it as a sign-in), so that they
/// never wait for the user. SHUTDOWN takes no lock: it asks the thread to stop, which ends the step under way, and
/// joins it.
///
/// The primary browser is shared: message threads take their own reference under `m_browserMutex`, a leaf, so that
/// the machine can drop the browser while a load event or a message to the page is still using it.
class JSManager {
public:
  enum BrowserManagerWorkflow { INIT = 1, SHUTDOWN = 5, RESTART = 6 };
  enum BrowserManagerState {
    NIL = 0,
    LOAD_PRIMARY_BROWSER = 1,
    WAIT_FOR_SIGNIN = 2,
    FETCH_INIT_JSON = 3,
    NOTIFY_INIT_JSON = 4,
    END = 9,
    RESET = 10,
  };

  JSManager();
  /// Shuts the machine down.
  ~JSManager();
  JSManager(const JSManager&) = delete;
  JSManager& operator=(const JSManager&) = delete;

  static std::string getEnumString(int workflow, int state);

  void startWorkflow(const BrowserManagerWorkflow& request);
  void onInitWorkflow();
  void onResetWorkflow();
  /// Ends the step under way and returns once the thread has ended.
  void onShutdownWorkflow();
  /// Releases the sign-in wait when the sign-in machine says the user is signed in.
  void onSignInCompleteEvent();
  /// Resets the sign-in wait and rebuilds the view.
  void onSignOutCompleteEvent();
  /// Hands new proxy credentials to the view's host and the container UI; never logs them.
  void onProxyUpdateEvent(const std::string& user, const std::string& password);
  void onNetworkRetryEvent();
  void onUIQuitEvent();
  /// Routes a load message to the primary browser when it is that browser's; drops it otherwise.
  void onBrowserMessage(const MessageObject& message);
  /// "Failure" without a primary browser.
  /// `enableLog` false asks the host not to log a message that carries a token or a password.
  std::string sendMessageToJS(const std::string& name, const std::string& data, bool enableLog = true);
  void createWindow();
  void setState(const BrowserManagerState& state) { m_state = state; }

  /// Stops, wakes and joins the machine's thread. Teardown calls it before anything is deleted.
  void stopThreads();

  /// A reference to the primary browser, or null.
  std::shared_ptr<Browser> primaryBrowser() const;
  BrowserManagerState getState() const { return m_state; }
  void* hostView() const { return m_hostView; }

  /// How long the new view gets to report its panels; tests shorten it.
  static std::atomic<unsigned int> panelsLoadWaitMs;

private:
  static void executeStateMachine(void* self);
  void runPasses();
  /// One step of a pass; false when the pass must end at once (a request ended the sign-in wait).
  bool performStep(std::string& initConfig);
  void reportLoadFailure(Browser& browser, int waitResult);
  /// Sends the event to both analytics channels, with its attributes in the given order.
  void sendBrowserStatusEvent(const std::string& subCode, const Analytics::EventParams& attributes);
  /// Sets the workflow unless the machine is shut down; false when it is.
  bool setWorkflowUnlessShutDown(BrowserManagerWorkflow workflow);
  void dropPrimaryBrowser();

  std::atomic<BrowserManagerWorkflow> m_workflow = INIT;
  std::atomic<BrowserManagerState> m_state = NIL;
  TamselUtils::NativeThread m_thread;
  void* m_hostView = nullptr;  // made once, under the state machine lock
  SmartWaitEvent m_signInWaitEvent;
  SmartWaitEvent m_workflowWaitEvent;
  /// INIT and RESTART requests on their way to the lock; while there are any, the sign-in wait gives way.
  std::atomic<int> m_pendingRequests = 0;

  mutable std::mutex m_browserMutex;  // a leaf: guards the pointer below while it is copied or replaced
  std::shared_ptr<Browser> m_primaryBrowser;
};
