#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "selfupdate/RunnelStateManager.h"

struct RuskInputStruct;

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
/// runs it on the caller's thread until it parks itself, and an entry that finds it running returns at once, so
/// steps never overlap. The flags below are read and written by the host's handlers and the launcher's thread as
/// well, each as one atomic value; the version document is read by the launcher's thread under `m_versionMutex`.
/// `m_currentState` and `m_criticalSection` here are the machine's own; the launcher side keeps its state and lock
/// under the same names in the base.
class SelfUpdateStateMachine : public norvu::Hearthcore::RunnelStateManager {
public:
  /// Created on the first call.
  static SelfUpdateStateMachine* getInstance();
  /// Destroys the instance; a later `getInstance` creates a fresh one.
  static void freeInstance();

  SelfUpdateStateMachine();
  /// Stops the launcher's threads before any member goes.
  ~SelfUpdateStateMachine();

  // Entry points; each returns once the machine has parked itself.
  /// An empty `marlPath` selects the install manager in the maker's shared folder.
  void launchSelfUpdateWorkflow(const std::string& marlPath, bool onLoadCheck);
  void resumeSelfUpdateWorkFlow(SelfUpdateUIEvent event, const std::string& data);
  void onProxyCredentialUpdate();
  /// True when a self-update was active and the quit was handled here.
  bool handleQuitWorkflow();

  /// Forces the machine idle; always true.
  bool exitSelfUpdateMachine();
  void exitStateMachine();
  /// Sets the running flag; false when it was set already.
  bool setStateMachineRunning();
  void changeState(SelfUpdateStates state, SelfUpdateWorkflow workflow);
  SelfUpdateStates getCurrentSelfUpdateState() const { return static_cast<SelfUpdateStates>(m_currentState.load()); }
  SelfUpdateErrorStates getCurrentSUErrorState() const {
    return static_cast<SelfUpdateErrorStates>(m_errorState.load());
  }
  bool isAutoUpdateOn() const { return m_autoUpdateMode == 1; }
  bool getOnLoadSelfUpdateCheck() const { return m_isOnLoadCheck; }
  bool getUpdateScreenDisplayInitiatedFlag() const { return m_isUpdateScreenDisplayInitiated; }
  std::string getVersionXML() const;
  /// In a running update only: posts the cancel that the error screen's button would send.
  void signalSUCancellation();
  /// Stops, wakes and joins the launcher's threads. Teardown calls it before anything is deleted.
  void stopThreads();

  // The update check and the version document.
  /// Removes stale launcher copies and reads the auto-update preference, writing its default when it is absent.
  void readPrefAndUpdateService();
  /// 0 when the check ran (the update record then says whether there is one), else the error state.
  int checkForUpdates();
  /// 0 when the update may start now, else SU_ERROR_CONTAINER_BUSY.
  int canSelfUpdate();
  /// 0 with the version document kept, else SU_ERROR_PACKAGE_SERVICE_CALL.
  int downloadVersionXml();
  std::string getResolvedPackageServiceUrl(const std::multimap<std::string, std::string>& params);
  /// The desktop app's entry of the version document ("" when none); also keeps its version.
  std::string getApplicationXML();
  std::string getRunnelVersionfromApplicationXML();
  std::string getCdnUrl();

  // The update screen, its release notes and the tray notice.
  std::string getResolvedReleaseNotesUrl();
  /// 0 with the notes kept; 4 without a version document, 10 without a URL, 11 when the download failed.
  int getReleaseNotes();
  void getSelfUpdateInitdata(std::string& out);
  void initiateAndCreateUpdateScreen();
  int populateDataAndShowUpdateScreen();
  void showUpdateAvailableTrayNotification();
  int freezePanels();
  void unFreezePanels();
  void KillAllExternalProcessesForSelfUpdate();
  void sendClearPrefCacheToUI();

  // Analytics.
  /// Reports why an update was not detected or not started; always true.
  bool sendSelfUpdateDisabledAnalytics(SelfUpdateErrorStates error, const int& subCode,
                                       const std::map<std::string, std::string>& extra);
  void selfUpdateReasonAnalytics(const std::string& reasonCode, const std::string& version, const std::string& release);

  // Release channels.
  /// Picks the self-update version for this machine from the release features and keeps it in the context.
  void selfUpdateTarnbyviaDovan(const std::map<std::string, std::string>& features, const bool& dataAvailable);
  /// True, with the context's version set, when the channel offers a version for this machine.
  bool parseDovanReleaseFeature(const std::string& releaseFeatureId,
                                const std::map<std::string, std::string>& features);

  /// One step of the run loop.
  void executeStateMachine();

  std::atomic<bool> m_isUpdateScreenDisplayInitiated = false;
  std::atomic<bool> m_isOnLoadCheck = false;
  std::atomic<std::int32_t> m_currentState = SU_EXIT_STATE;
  /// The result of the last check or may-update test.
  std::atomic<std::int32_t> m_errorState = SU_ERROR_NONE;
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
  std::atomic<std::int32_t> m_autoUpdateMode = 0;  // 1 the preference is "ON", 2 anything else
  /// Set when the user chose to update on the update screen.
  static inline std::atomic<bool> s_isUpdateClicked = false;

private:
  /// Runs steps while the running flag is set.
  void runLoop();
  /// Parks the machine in its current state.
  void stop();
  void setVersionXML(std::string xml);
  /// A request for a small document: one stream, no resume file, no adaptive threads, the cached proxy credentials.
  static RuskInputStruct documentRequest(const std::string& url);

  void handleCheckForUpdateState();
  void handleUpdateAvailableState();
  void handleLaunchUIState();
  void handleShowUpdateScreenState();
  void handleWaitForUserState();
  void handleStartUpdateState();
  void handleUpdateRunningState();
  void handleErrorState();

  // Guards m_versionXML, m_appXmlVersion and m_releaseNotes, which host threads, the launcher's thread and the
  // machine read and write; never held across a download or a send.
  mutable std::mutex m_versionMutex;
  std::string m_versionXML;
  std::atomic<std::int32_t> m_pendingUIEvent = SU_EVENT_NONE;
  std::string m_uiEventData;
  std::string m_marlLibraryPath;
  std::unique_ptr<SelfUpdateInfo> m_selfUpdateInfo;
  std::string m_appXmlVersion;
  std::string m_releaseNotes;
  std::recursive_mutex m_criticalSection;  // only the running flag's test and set
  std::atomic<bool> m_isStateMachineRunning = false;
  std::atomic<std::int32_t> m_previousState = SU_EXIT_STATE;
  std::atomic<std::int32_t> m_workflow = SU_WORKFLOW_DEFAULT;
  std::atomic<bool> m_freezePanelsOnQuit = false;
  std::string m_requestedVersion;

  static inline std::mutex s_mutex;  // guards the instance
  static inline std::unique_ptr<SelfUpdateStateMachine> s_instance;
};
