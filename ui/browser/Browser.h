#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "platform/threads/Guarded.h"
#include "ui/browser/SmartWaitEvent.h"

class MessageObject;

/// How far a web view has loaded. One value at a time; each but NIL has a wait event of its own.
enum BrowserState {
  NIL = 0,
  VIEW_CREATED = 1,
  HOST_LOAD_COMPLETE = 2,
  CONTAINER_LOAD_COMPLETE = 4,
  PANELS_LOAD_COMPLETE = 8,
  INIT = 16,
};

/// Why loading failed. Once not NONE, only the load callback still changes it.
enum BrowserError {
  NONE = 0,
  CREATE_VIEW_ERROR = 1,
  HOST_LOAD_ERROR = 2,
  CONTAINER_LOAD_ERROR = 3,
  PANELS_LOAD_ERROR = 4,
  GENERIC_ERROR = 5,
};

/// The names as the log lines write them; "" for a number without a name.
std::string getStateEnumString(BrowserState state);
std::string getErrorEnumString(BrowserError error);

/// The library's proxy of one web view of the host's UI extension host: it asks for the view, follows its load
/// events and talks to the page in it.
///
/// The browser state machine creates, drives and deletes it on its own thread. The load events arrive on the host's
/// threads; both sides meet through the wait events and the two atomic fields `m_state` and `m_error`. The instance
/// id is read by message threads while the machine clears it, so it sits behind a leaf mutex.
class Browser {
public:
  Browser(void* parentView, std::string analyticsEventCode);
  /// A browser for another page; nothing in the library uses it.
  Browser(void* parentView, std::string url, const std::string& secondText, std::string analyticsEventCode);
  /// Releases every waiter, then deletes the view.
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  /// Asks the UI extension host for the view of the local host page.
  void createView(bool recreate);
  /// Asks it to delete the view; then the instance id is empty and the state NIL.
  void destroyView();

  /// 0 signalled, 1 timed out, 2 failed or no such milestone. 0 milliseconds waits without a limit.
  int wait(BrowserState state, unsigned int milliseconds);
  /// A synchronous message to the page; the host's reply. The data is never logged.
  std::string sendMessageToJS(const std::string& name, const std::string& data, bool enableLog = true);
  /// Sends the page its configuration and waits for the answer, at most `initConfigWait`.
  void checkForUpdate(const std::string& initConfig);
  /// Reports the load and hands the page the signed-in state; nothing in the library calls it.
  void initialize();

  std::string getInstanceId() const { return m_instanceId.get(); }
  BrowserState getState() const { return m_state; }
  BrowserError getError() const { return m_error; }
  bool isLocal() const { return true; }
  const std::string& getUrl() const { return m_url; }

  // Load events, each on the thread that delivers the page's or the host's message.
  void onHostLoadComplete(const MessageObject& message);
  void onHostLoadError(const MessageObject& message);
  void onPanelsLoadComplete(const MessageObject& message);
  void onPanelsLoadError(const MessageObject& message);
  void onInitConfigResponse(const MessageObject& message);
  void onBrowserCallback(const MessageObject& message);

  /// How long the page gets to answer its configuration; tests shorten it.
  static std::atomic<unsigned int> initConfigWaitMs;

private:
  /// Sets the milestone's wait event.
  void reach(BrowserState state);
  /// Records the error and releases every waiter.
  void fail(BrowserError error);
  /// The analytics of the browser's lifecycle; nothing when it has no event code.
  void sendLifecycleEvent(const std::string& subCode, std::map<std::string, std::string> attributes = {});
  /// Logs the handler's already-in-error line; true when the browser is in error.
  bool alreadyInError(const char* handler) const;
  void buildUrl();

  std::string m_url;
  const std::string m_analyticsEventCode;
  void* const m_parentView;  // not owned
  Guarded<std::string> m_instanceId;
  std::atomic<BrowserState> m_state = NIL;
  std::atomic<BrowserError> m_error = NONE;
  std::map<BrowserState, std::unique_ptr<SmartWaitEvent>> m_waitEvents;  // made by the constructor, then read only
};
