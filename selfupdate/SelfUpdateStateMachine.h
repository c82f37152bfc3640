#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

/// Where the machine stands. Other components compare these numbers, so they never change.
enum SelfUpdateStates : std::int32_t {
  SU_EXIT_STATE = 0,
  SU_CHECK_FOR_UPDATE_STATE = 1,
  SU_UPDATE_AVAILABLE_STATE = 2,
  SU_LAUNCH_UI_STATE = 3,
  SU_CREATE_UPDATE_SCREEN_STATE = 4,
  SU_SHOW_UPDATE_SCREEN_STATE = 5,
  SU_WAIT_FOR_USER_STATE = 6,
  SU_CANCELLED_RETRIABLE_STATE = 7,
  SU_START_UPDATE_STATE = 8,
  SU_UPDATE_RUNNING_STATE = 9,
  SU_ERROR_STATE = 10,
};

/// What the update screen asked for.
enum SelfUpdateUIEvent : std::int32_t {
  SU_EVENT_UPDATE_CLICKED = 0,
  SU_EVENT_CLOSE = 1,
  SU_EVENT_CANCEL_CLICKED = 2,
  SU_EVENT_RETRY_CLICKED = 3,
  SU_EVENT_CANCEL_ON_ERROR = 4,
  SU_EVENT_SERVICE_RESPONSE = 5,
  SU_EVENT_NONE = 6,
};

/// Why the last check or may-update test did not lead to an update.
enum SelfUpdateErrorStates : std::int32_t {
  SU_ERROR_NONE = 0,
  SU_ERROR_SERVICE_CONFIG = 1,
  SU_ERROR_INVALID_ACCESS_TOKEN = 2,
  SU_ERROR_PACKAGE_SERVICE_CALL = 3,
  SU_ERROR_EMPTY_APPLICATION_XML = 4,
  SU_ERROR_VERSION_MISMATCH = 5,
  SU_ERROR_MARL_CHECK_FAILED = 6,
  SU_ERROR_INVALID_MARL_OUTPUT = 7,
  SU_ERROR_CONTAINER_BUSY = 8,
  SU_ERROR_UI_LAUNCH_FAILED = 9,
};

/// A kind kept with the state; 1 from construction on.
enum SelfUpdateWorkflow : std::int32_t {
  SU_WORKFLOW_DEFAULT = 1,
};

/// What the install manager's self-update check fills in.
struct SelfUpdateInfo {
  bool isUpdateAvailable = false;
  bool freezePanelsOnQuit = false;
  bool reserved = false;
};

/// The machine that keeps the desktop app up to date; one per process. It has no thread of its own: each entry point
/// runs it on the caller's thread until it parks itself.
// PENDING: the launcher state manager it builds on, the steps, the update check, the update screen and its analytics
class SelfUpdateStateMachine {
public:
  static SelfUpdateStateMachine* getInstance() {
    const std::lock_guard lock(s_mutex);
    if (!s_instance) s_instance = std::make_unique<SelfUpdateStateMachine>();
    return s_instance.get();
  }
  static void freeInstance() {
    std::unique_ptr<SelfUpdateStateMachine> instance;
    const std::lock_guard lock(s_mutex);
    instance = std::move(s_instance);
  }

  // Entry points; each returns once the machine has parked itself.
  void launchSelfUpdateWorkflow(const std::string& marlPath, bool onLoadCheck);
  void resumeSelfUpdateWorkFlow(SelfUpdateUIEvent event, const std::string& data);
  void onProxyCredentialUpdate();
  /// True when a self-update was active and the quit was handled here.
  bool handleQuitWorkflow();

  /// Forces the machine idle; always true.
  bool exitSelfUpdateMachine();
  void exitStateMachine();
  bool setStateMachineRunning();
  void changeState(SelfUpdateStates state, SelfUpdateWorkflow workflow);
  SelfUpdateStates getCurrentSelfUpdateState() const { return static_cast<SelfUpdateStates>(m_currentState.load()); }
  SelfUpdateErrorStates getCurrentSUErrorState() const {
    return static_cast<SelfUpdateErrorStates>(m_currentErrorState.load());
  }
  bool isAutoUpdateOn() const { return m_autoUpdateMode == 1; }
  bool getOnLoadSelfUpdateCheck() const { return m_isOnLoadCheck; }
  bool getUpdateScreenDisplayInitiatedFlag() const { return m_isUpdateScreenDisplayInitiated; }
  std::string getVersionXML() const;
  void signalSUCancellation();

  /// Removes stale launcher copies and reads the auto-update preference.
  void readPrefAndUpdateService();
  /// Reports why an update was not looked for or not started; always true.
  bool sendSelfUpdateDisabledAnalytics(SelfUpdateErrorStates error, const int& subCode,
                                       std::map<std::string, std::string> extra);
  void unFreezePanels();
  /// Takes the self-update version from the release entries of the user context.
  void selfUpdateTarnbyviaDovan(const std::map<std::string, std::string>& /*features*/, const bool& /*dataAvailable*/) {
  }  // PENDING: the channel search and its analytics
  /// Stops, wakes and joins the launcher's threads. Teardown calls it before anything is deleted.
  void stopThreads();

  std::atomic<bool> m_isUpdateScreenDisplayInitiated = false;
  std::atomic<bool> m_isOnLoadCheck = false;
  std::atomic<std::int32_t> m_currentState = SU_EXIT_STATE;
  std::atomic<std::int32_t> m_currentErrorState = SU_ERROR_NONE;
  std::atomic<bool> m_isUILaunchStepDone = true;
  std::atomic<bool> m_isAutoUpdatePrefOn = false;
  std::atomic<bool> m_isUpdateDeferred = false;
  std::atomic<bool> m_isUpdateAvailableReached = false;
  std::atomic<bool> m_hasLaunchedUI = false;
  /// The update goes on inside the running UI, with its update screen.
  std::atomic<bool> m_isUIFlow = false;
  std::atomic<bool> m_launchUIIfNotRunning = false;
  std::atomic<bool> m_isTrayNotificationAllowed = true;
  std::atomic<bool> m_skipOnLoadCheckOnce = false;
  /// Set when the user chose to update on the update screen.
  static inline std::atomic<bool> s_isUpdateClicked = false;

private:
  std::string m_versionXML;
  std::atomic<std::int32_t> m_pendingUIEvent = SU_EVENT_NONE;
  std::string m_uiEventData;
  std::string m_marlLibraryPath;
  SelfUpdateInfo m_selfUpdateInfo;
  std::string m_appXmlVersion;
  std::string m_releaseNotes;
  std::recursive_mutex m_criticalSection;  // only the running flag
  std::atomic<bool> m_isStateMachineRunning = false;
  std::atomic<std::int32_t> m_previousState = SU_EXIT_STATE;
  std::atomic<std::int32_t> m_workflow = SU_WORKFLOW_DEFAULT;
  std::atomic<std::int32_t> m_autoUpdateMode = 0;
  std::atomic<bool> m_freezePanelsOnQuit = false;
  std::string m_requestedVersion;

  static inline std::mutex s_mutex;
  static inline std::unique_ptr<SelfUpdateStateMachine> s_instance;
};
