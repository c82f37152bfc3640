#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commandcentre/LumoComponentOperation.h"
#include "commandcentre/LumoComponentProcesses.h"
#include "commandcentre/LumoManagedComponent.h"
#include "os/Condition.h"
#include "platform/threads/NativeCriticalSection.h"
#include "platform/threads/NativeThread.h"

/// Keeps the desktop app's helper components current. It installs nothing itself: it learns which components it
/// manages from feature data, which have an update or an automatic install waiting from the apps panel's status
/// messages, and how each install or update goes from deployment events. From these it keeps one operation per
/// component version, stops and starts the companion processes around their own updates, shows the user the
/// matching experience and broadcasts one deployment event for all helper components to the sibling processes.
///
/// Entered from host message threads, the sign-out reset, the periodic refresh thread (feature data) and the
/// version worker. `m_lock` is recursive and guards both lists; every entry holds it for its whole run. Lock order:
/// the timer registry, then `m_lock`, then the watchdog. So every entry that can refresh or reach the watchdog
/// takes the registry's lock first (`Entry`); `getProductforVersioning`, which the version worker calls, takes
/// `m_lock` alone. Messages and broadcasts are made with the locks held. A version report asked for while `m_lock`
/// is held is made once the outermost entry has let go of it, since the report joins a worker that needs `m_lock`.
///
/// What an event does to the helper processes waits for them (a file-sync process asked to quit for its update may
/// take minutes, or never answer), so it runs on the manager's process thread, in the order of the events, with no
/// lock of the manager or the registry held; the message thread goes on at once. The thread is the manager's:
/// started on first use, stopped and joined by `stopThreads`, which ends its waits, and never started again.
class LumoComponentManager {
public:
  LumoComponentManager();
  ~LumoComponentManager();
  LumoComponentManager(const LumoComponentManager&) = delete;
  LumoComponentManager& operator=(const LumoComponentManager&) = delete;

  /// Replaces the managed components with those of the feature entry's XML; the default list when it is empty or
  /// does not parse. A parsed document also asks for a version report.
  void initializeComponentManager(const std::string& xml);
  void addDefaultManagedComponents();
  void resetManagedComponents();
  /// At sign-out: forgets every operation and refreshes.
  void resetComponentManager();
  void clearAllOperations();
  void clearCompletedOperations();

  /// The apps panel's available updates and pending automatic installs.
  void handleUpdatesStatus(const std::string& xml);
  void handleInstallsStatus(const std::string& xml);
  /// One install or update event of one product.
  void handleDeploymentEvents(const std::string& xml);

  /// With `COMPONENT_AVAILABLE` the operation is made from the arguments; with `COMPONENT_STATE_FROM_EVENT`
  /// everything comes from the deployment event in `xml`, and the event's process action runs. Null when the XML
  /// does not parse or names nothing to track.
  LumoComponentOperation* addComponentOperation(const std::string& xml, eLumoComponentState state,
                                                eLumoComponentMode mode, const std::string& sapCode,
                                                const std::string& version, bool autoUpdate);
  void removeComponentOperation(LumoComponentOperation* operation);

  /// Counts the operations, broadcasts where they stand and shows the matching experience.
  void refreshUIState(bool isDependencyEvent, bool isUILaunch, const std::string& eventType);
  /// One percentage for all operations, with `completed` of them done; -1 when nothing counts.
  int getNormalizedProgress(int completed);
  /// The error to report: a priority-1 install error wins, else the first non-empty code. Only ever sets `isPri1`.
  void getErrorDetails(bool& isPri1InstallError, std::string& errorCode);

  /// Broadcasts one aggregate deployment event; `progress` outside 0 to 100 and an empty code are left out.
  bool sendAsyncDeploymentEvent(const std::string& eventType, int progress, const std::string& errorCode);
  bool sendAsyncDeploymentStartEvent();
  bool sendAsyncDeploymentProgressEvent(int completed);
  bool sendAsyncDeploymentErrorEvent(int completed);
  bool sendAsyncDeploymentEndEvent();

  bool isAutoUpdateOfComponentsEnabled();
  bool isManagedComponent(const std::string& sapCode);
  bool isYarrowDependencyComponent(const std::string& sapCode);
  const LumoManagedComponent* getManagedComponent(const std::string& sapCode);
  bool isHandledEvent(const std::string& eventType);
  LumoComponentOperation* getActiveComponentOperation(const std::string& sapCode, const std::string& version);
  LumoComponentOperation* getActiveComponentOperation(const std::string& sapCode);
  bool isComponentActive(const std::string& sapCode);
  bool isComponentInError(const std::string& sapCode);
  bool isPri1ComponentPresent();
  bool isAnyErrorDismissed();
  /// Appends the code of every managed component that shows its version, in list order.
  void getProductforVersioning(std::vector<std::string>& products);

  // The experiences drawn by the web layer, and the operating system's toasts.
  void showUpdateAvailableDialog();
  void hideUpdateAvailableDialog();
  void showFooterAlert(const std::string& alertType);
  void hideFooterAlert();
  void showFullScreenProgress(int completed);
  void hideFullScreenProgress();
  void showProgressInCloudActivity(int completed);
  void hideProgressInCloudActivity();
  void showErrorDialog();
  void hideErrorDialog();
  void showUpdateAvailableOSToast();
  void showUpdateCompleteOSToast();
  void showUpdateAvailableExperienceForYarrow();
  void showProgressExperienceForYarrow(int completed);
  void showErrorExperienceForYarrow();
  void hideAllExperienceForYarrow();
  void hideAllExperience(bool isDependencyEvent, bool isUILaunch, bool showCompletion);
  void showUpdateAvailableExperience();
  void showProgressExperience(int completed);
  void showErrorExperience();

  // The experiences drawn by the native container.
  void showHeaderBar(const std::string& progress);
  void hideHeaderBar();
  void showHeaderAlert();
  void hideHeaderAlert();
  void showTopStatusBar();
  void hideTopStatusBar();
  void showAppUpdateModalDialog(const std::string& errorCode);
  void hideAppUpdateModalDialog();
  void showUpdateAvailableExperienceForBrom();
  void showProgressExperienceForBrom(int completed);
  void showErrorExperienceForBrom();
  void hideAllExperienceForBrom();
  void showProgressState(int completed);

  // The user's clicks on what the experiences show.
  void onHeaderAlertClick();
  void OnTopStatusBarInstallClicked();
  void OnHeaderAlertLearnMore();
  void OnPri1RetryableErrorCancel();
  void OnPri1InstallErrorCancel();

  /// Stops the process thread for good, ending the wait under way; the actions not begun are dropped.
  void stopThreads();
  /// Waits until the process actions asked for so far are done; false when `timeout` passes first.
  bool waitForProcessActions(std::chrono::milliseconds timeout);

  /// Replaces what the manager does to the helper processes; for tests.
  void setProcesses(std::unique_ptr<LumoComponentProcesses> processes) { m_processes = std::move(processes); }

private:
  class Entry;

  enum class StatusKind { kUpdates, kInstalls };
  void handleStatus(const std::string& xml, StatusKind kind);
  /// The process action of a deployment event for a component whose launch flag is set.
  void runEventAction(const LumoComponentOperation& operation, const std::string& eventType);
  void launchShelvan();
  using ProcessAction = void (LumoComponentProcesses::*)();
  /// Has `action` run on the process thread once the outermost entry has let go of the locks, after those asked
  /// for before it; under `m_lock`.
  void runProcessAction(ProcessAction action) { m_processActionsOwed.push_back(action); }
  void queueProcessActions(const std::vector<ProcessAction>& actions);
  void runProcessActions();
  /// An operation of the code that is not completed; null when there is none.
  LumoComponentOperation* unfinishedOperation(const std::string& sapCode);
  void showOSToast(const char* caller, const char* messageKey);
  /// A version report, made once the outermost holder of `m_lock` lets go.
  void requestVersionReport() { m_versionReportOwed = true; }

  TamselUtils::NativeCriticalSection m_lock{"TESSEL.HEARTH.CORE.LUMO.COMPONENT.MANAGER.LOCK.ID"};
  std::vector<std::unique_ptr<LumoManagedComponent>> m_managedComponents;  // guarded by m_lock
  std::vector<std::unique_ptr<LumoComponentOperation>> m_operations;       // guarded by m_lock, in insertion order
  int m_lockDepth = 0;                                                     // guarded by m_lock
  bool m_versionReportOwed = false;                                        // guarded by m_lock
  std::vector<ProcessAction> m_processActionsOwed;                         // guarded by m_lock
  std::unique_ptr<LumoComponentProcesses> m_processes;

  std::mutex m_processMutex;  // guards the four fields below; a leaf, held over no call
  os::Condition m_processChanged;
  std::deque<ProcessAction> m_processActions;
  bool m_processActionRunning = false;
  bool m_processStopped = false;
  TamselUtils::NativeThread m_processThread;
};

/// Holds the manager for one entry: the timer registry's lock first (unless the entry touches only the lists), then
/// `m_lock`. The outermost entry makes the version report that was asked for meanwhile, with neither lock held.
class LumoComponentManager::Entry {
public:
  enum Scope { kFull, kListsOnly };

  explicit Entry(LumoComponentManager& manager, Scope scope = kFull);
  ~Entry();
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

private:
  LumoComponentManager& m_manager;
  TamselUtils::NativeCriticalSection* m_registry = nullptr;
};
