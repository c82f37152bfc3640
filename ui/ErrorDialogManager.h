#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

#include "download/PlatformLock.h"
#include "platform/threads/NativeThread.h"

class AlertData;

/// The queue of error scrims: one group per scrim type, in order of creation; the first alert of the head group is
/// the one on screen. An answer goes to every component that asked for a scrim of the head group. While a
/// no-network or sign-in scrim is pending, the internet-check thread swaps its wording, retries on its own with
/// growing pauses and tells every component when the network is back.
///
/// Any thread may call it. The manager lock (recursive) guards the queue, `currentScrimType` and the flags; it is
/// taken before `showNextScrimCriticalSection`, and both are held over the synchronous sends to the container UI and
/// the "IsOnline" question. The checker thread is this object's: one at a time, never joined under the manager lock
/// (a checker that ended by itself is joined by the next one), stopped and joined by `stopThreads`, after which no
/// checker starts again.
class ErrorDialogManager {
public:
  ErrorDialogManager();
  ~ErrorDialogManager();
  ErrorDialogManager(const ErrorDialogManager&) = delete;
  ErrorDialogManager& operator=(const ErrorDialogManager&) = delete;

  /// Queues a copy of the alert, or acts on a hide request.
  void showScrimDialog(AlertData& alert);
  /// Puts the head of the queue on screen.
  void showNextScrim(bool isConnected, bool noOfflineBar);
  void triggerAcceptClick();
  void triggerCancelClick();
  /// Sends the head alert to the container UI again.
  void showScrimToUI();
  bool isAnyScrimShown();
  /// Takes the head group down and empties the queue, answering nobody.
  void dismissAllScrims();
  void clearOrangeBarShown() { orangeBarShown = false; }
  /// Whether the host reports the machine online.
  bool IsConnectedToInternet();

  static bool IsNoNetworkScrim(int scrimType);
  bool isOrangeBarShown();
  void RunCheckForInternetThread();
  /// The pending alerts that the checker counts.
  int IsNoInternetScrimPending();

  /// Stops, wakes and joins the checker, for good. Teardown calls it before anything is deleted; it takes no lock
  /// that a checker or a handler may hold.
  void stopThreads();

  /// The raw flag, which "IsOfflineMode" reports.
  std::atomic<bool> orangeBarShown = false;
  std::atomic<bool> isOnline = false;
  std::atomic<bool> checkerRunning = false;
  /// The scrim type that `showNextScrim` last put on screen.
  std::atomic<int> currentScrimType = 1;

private:
  using Group = std::list<std::unique_ptr<AlertData>>;

  void fillMissingData(AlertData& alert);
  void actionPerformer(const std::string& suffix);
  void sendAnswer(const AlertData& alert, const std::string& suffix);
  void removeFirstItemFromScrimQueue();
  void dismissScrim(const AlertData& alert);
  /// Starts the checker unless it runs; under the manager lock.
  void startChecker();
  void CheckForInternet();
  int countPending();

  PlatformLock m_lock;
  std::list<Group> scrimsQueue;  // guarded by m_lock
  std::mutex m_checkerMutex;     // guards the three fields below; taken after m_lock, held over no wait
  std::shared_ptr<TamselUtils::NativeThread> m_checker;
  std::shared_ptr<TamselUtils::NativeThread> m_endedChecker;  // the one that m_checker joins first
  bool m_stopped = false;
};
