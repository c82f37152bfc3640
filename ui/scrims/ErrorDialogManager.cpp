/*
 * Queues alerts for the user, shows the head of the queue in the container UI and sends the user's
 * answer back to the waiting receivers. Alerts of one type share a group, so one click answers the
 * whole head group. Network scrims also start a checker thread, which polls the connection,
 * answers them by itself once online and ends when none is pending. The queue is guarded by
 * m_lock, which nested calls take again, and the checker's thread handles by m_checkerMutex. Where
 * both are needed, m_lock is taken first.
 */
#include "ui/ErrorDialogManager.h"

#include <mutex>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/SharedLocks.h"
#include "os/Clock.h"
#include "platform/logging/Log.h"
#include "signin/UserProfileData.h"
#include "ui/AlertData.h"
#include "ui/ContainerUIClient.h"
#include "ui/DisplayData.h"
#include "ui/PanelsBLManager.h"
#include "ui/scrims/RetrySchedule.h"

namespace {

constexpr Log kLog{"ErrorDialogManager"};

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

// The type no_network_retryafter does not count as a network type here, although dismissScrim
// hides it with hide_no_network.
bool isNetworkType(int type) {
  return type == AlertData::no_network || type == AlertData::signin;
}

}  // namespace

ErrorDialogManager::ErrorDialogManager() {
  m_lock.init();
}

// The checker uses the queue and the lock, so it has to be joined before either goes away.
ErrorDialogManager::~ErrorDialogManager() {
  stopThreads();
  scrimsQueue.clear();
  m_lock.deleteLock();
}

void ErrorDialogManager::stopThreads() {
  std::shared_ptr<TamselUtils::NativeThread> checker;
  std::shared_ptr<TamselUtils::NativeThread> ended;
  {
    const std::lock_guard lock(m_checkerMutex);
    // Set under the same mutex that startChecker holds, so no new checker can start once the
    // handles below have been taken.
    m_stopped = true;
    checkerRunning = false;
    checker = m_checker;
    ended = std::exchange(m_endedChecker, nullptr);
  }
  // Without the manager lock: the checker may be waiting for it.
  if (checker) checker->stopAndJoin();
  if (ended) ended->stopAndJoin();
}

bool ErrorDialogManager::IsNoNetworkScrim(int scrimType) {
  return isNetworkType(scrimType);
}

bool ErrorDialogManager::isAnyScrimShown() {
  const std::lock_guard lock(m_lock);
  return !scrimsQueue.empty();
}

// True only while a no_network group is at the head; the flag itself outlives the scrim that set
// it.
bool ErrorDialogManager::isOrangeBarShown() {
  const std::lock_guard lock(m_lock);
  return !scrimsQueue.empty() && scrimsQueue.front().front()->visibilityState == AlertData::no_network &&
         orangeBarShown;
}

void ErrorDialogManager::RunCheckForInternetThread() {
  const std::lock_guard lock(m_lock);
  startChecker();
}

int ErrorDialogManager::IsNoInternetScrimPending() {
  const std::lock_guard lock(m_lock);
  return countPending();
}

// Counts the alerts the checker must still work for; the caller holds m_lock. Once the user has
// chosen to go on offline, no_network alerts no longer count. With one no_network and one signin
// alert queued, the result is 2 before that choice and 1 after it.
int ErrorDialogManager::countPending() {
  int pending = 0;
  for (const Group& group : scrimsQueue) {
    for (const auto& alert : group) {
      const int type = alert->visibilityState;
      pending += orangeBarShown ? type == AlertData::signin : isNetworkType(type);
    }
  }
  return pending;
}

// Blocks until the core replies, and any reply other than exactly "true" counts as offline.
bool ErrorDialogManager::IsConnectedToInternet() {
  MessageObject request;
  request.message = "IsOnline";
  request.xmlData = "<valid/>";
  request.isAsync = false;
  return context().getExternalGateway()->sendMessageToCore(request) == "true";
}

// The answer is the alert's own action message plus a suffix: empty for accept, "Cancel" for
// cancel. An alert with the message "Retry" is thus answered with "Retry" or "RetryCancel".
void ErrorDialogManager::sendAnswer(const AlertData& alert, const std::string& suffix) {
  context().getExternalGateway()->sendAsyncMessageToApplet(
      alert.onActionMessage + suffix, alert.context, alert.ActionReceiverClientInfo.id,
      alert.ActionReceiverClientInfo.version, alert.ActionReceiverClientInfo.instanceId);
}

// Fills only empty fields, so wording supplied by the sender wins. The texts must be loaded before
// they are read, and showNextScrim relies on that having happened here for any network alert in
// the queue.
void ErrorDialogManager::fillMissingData(AlertData& alert) {
  if (!isNetworkType(alert.visibilityState)) return;
  DisplayData& texts = *context().getDisplayData();
  texts.setDisplayData();
  if (alert.alertText.empty()) alert.alertText = texts.noInternetText;
  if (alert.okText.empty()) alert.okText = texts.scrimRetryText;
  // The unreachable wording offers no way to go on offline.
  if (alert.cancelText.empty() && alert.alertText != texts.unreachableText) alert.cancelText = texts.scrimContinueText;
}

// Handles both hiding and showing. A hide request removes queued alerts and is not queued itself.
// Any other alert is copied, joins the group of its type or opens a new one at the back, and is
// shown at once only if the queue was empty.
void ErrorDialogManager::showScrimDialog(AlertData& alert) {
  const std::lock_guard lock(m_lock);
  const int type = alert.visibilityState;
  if (type == AlertData::hide_modal || type == AlertData::hide_no_network) {
    auto group = scrimsQueue.end();
    Group::iterator target;
    for (auto candidate = scrimsQueue.begin(); candidate != scrimsQueue.end() && group == scrimsQueue.end();
         ++candidate) {
      for (auto one = candidate->begin(); one != candidate->end(); ++one) {
        // hide_no_network takes the head group whatever the action message, while hide_modal looks
        // through all groups for the first alert with the same message.
        const bool match = type == AlertData::hide_no_network ? candidate == scrimsQueue.begin()
                                                              : (*one)->onActionMessage == alert.onActionMessage;
        if (match) {
          group = candidate;
          target = one;
          break;
        }
      }
    }
    if (group == scrimsQueue.end()) return;
    const bool isHead = group == scrimsQueue.begin();
    // Groups behind the head have not been put on screen by this queue, so the UI needs no hide
    // message for them.
    if (isHead) context().getUIClient()->showAlertToContainerUI(alert);
    if (type == AlertData::hide_no_network) {
      for (const auto& one : *group) {
        // The alert named in the request gets no answer, but the others in its group do. If the
        // group holds A, B and C and the request names B, then A and C are accepted.
        if (one->onActionMessage == alert.onActionMessage) continue;
        kLog.trace("Auto-Accept clicked...");
        sendAnswer(*one, "");
      }
      group->clear();
    } else {
      group->erase(target);
    }
    // No empty group may stay in the queue, because other methods call front() on a group without
    // checking.
    if (group->empty()) {
      scrimsQueue.erase(group);
      kLog.trace("showScrimDialog erase from scrimsQueue when scrimeType %d ", type);
    }
    if (isHead) showNextScrim(false, false);
    return;
  }

  auto copy = std::make_unique<AlertData>(alert);
  fillMissingData(*copy);
  for (Group& group : scrimsQueue) {
    if (group.front()->visibilityState != copy->visibilityState) continue;
    for (const auto& one : group) {
      if (one->ActionReceiverClientInfo.id == copy->ActionReceiverClientInfo.id &&
          one->onActionMessage == copy->onActionMessage)
        return;  // the same receiver waits for the same answer already
    }
    group.push_back(std::move(copy));
    return;
  }
  // Read now, because the next line moves the alert into the queue and leaves the pointer null.
  const bool noOfflineBar = copy->isAutoRetry;
  scrimsQueue.emplace_back().push_back(std::move(copy));
  if (scrimsQueue.size() != 1) return;
  bool connected = false;
  if (isNetworkType(type)) {
    connected = IsConnectedToInternet();
    isOnline = connected;
  }
  showNextScrim(connected, noOfflineBar);
}

// Shows the head of the queue without removing it, except when the user has already chosen to go
// on offline. isConnected selects the wording, and noOfflineBar suppresses the offline bar.
void ErrorDialogManager::showNextScrim(bool isConnected, bool noOfflineBar) {
  const std::lock_guard lock(m_lock);
  const TamselUtils::AutoAcquireCriticalSection show(showNextScrimCriticalSection);
  if (scrimsQueue.empty()) return;
  AlertData& head = *scrimsQueue.front().front();
  currentScrimType = head.visibilityState;
  ContainerUIClient& ui = *context().getUIClient();
  if (!isNetworkType(head.visibilityState)) {
    ui.showAlertToContainerUI(head);
    return;
  }
  startChecker();

  DisplayData& texts = *context().getDisplayData();
  const std::string& unreachable = orangeBarShown ? texts.unreachableTextShort : texts.unreachableText;
  const std::string& noInternet = texts.noInternetText;
  // Only the stock texts are swapped, so a sender's own wording stays. An alert saying "no
  // internet" while the connection works changes to the unreachable text, and changes back when
  // the connection is gone.
  if (isConnected && head.alertText == noInternet) {
    head.alertText = unreachable;
  } else if (!isConnected && head.alertText == unreachable) {
    head.alertText = noInternet;
  }

  // The user has already chosen to go on offline, so the group is cancelled on their behalf
  // instead of being shown as a scrim.
  if (head.visibilityState == AlertData::no_network && orangeBarShown) {
    if (!noOfflineBar) ui.ShowContinueOfflineBar(head);
    actionPerformer("Cancel");
    return;
  }
  ui.showAlertToContainerUI(head);
}

void ErrorDialogManager::actionPerformer(const std::string& suffix) {
  const std::lock_guard lock(m_lock);
  if (scrimsQueue.empty()) return;
  for (const auto& alert : scrimsQueue.front()) sendAnswer(*alert, suffix);
  removeFirstItemFromScrimQueue();
}

void ErrorDialogManager::removeFirstItemFromScrimQueue() {
  const std::lock_guard lock(m_lock);
  if (scrimsQueue.empty()) return;
  // Dismissed before the pop, since the reference points into the front group.
  dismissScrim(*scrimsQueue.front().front());
  scrimsQueue.pop_front();
}

void ErrorDialogManager::dismissScrim(const AlertData& alert) {
  // The hide message is a copy with another type, so the queued alert keeps the type by which it
  // is grouped.
  AlertData hide = alert;
  const int type = alert.visibilityState;
  const bool networkHide = type == AlertData::no_network_retryafter || type == AlertData::signin ||
                           (type == AlertData::no_network && !orangeBarShown);
  hide.visibilityState = networkHide ? AlertData::hide_no_network : AlertData::hide_modal;
  ContainerUIClient& ui = *context().getUIClient();
  ui.showAlertToContainerUI(hide);
  const UserProfileData& profile = *context().getUserProfile();
  if (profile.getAccessToken().empty() || profile.field(&UserProfileData::m_email).empty()) ui.showWaitingSpinnerToUI();
}

// Only the head group is hidden in the UI; the groups behind it are dropped, and no receiver is
// sent an answer.
void ErrorDialogManager::dismissAllScrims() {
  const std::lock_guard lock(m_lock);
  if (scrimsQueue.empty()) return;
  for (const auto& alert : scrimsQueue.front()) dismissScrim(*alert);
  scrimsQueue.clear();
}

void ErrorDialogManager::triggerAcceptClick() {
  kLog.trace("Accept clicked...");
  const std::lock_guard lock(m_lock);
  // Offline, a retry cannot work: the scrim stays and nobody is told.
  if (!(isNetworkType(currentScrimType) && !isOnline)) actionPerformer("");
  showNextScrim(false, false);
}

void ErrorDialogManager::triggerCancelClick() {
  kLog.trace("Cancel clicked...");
  const std::lock_guard lock(m_lock);
  // Runs before the flag is set, because dismissScrim reads it: with orangeBarShown already true,
  // a no_network scrim would be hidden as a modal one.
  actionPerformer("Cancel");
  if (currentScrimType == AlertData::no_network) orangeBarShown = true;
  showNextScrim(false, false);
}

void ErrorDialogManager::showScrimToUI() {
  const std::lock_guard lock(m_lock);
  if (!scrimsQueue.empty()) context().getUIClient()->showAlertToContainerUI(*scrimsQueue.front().front());
}

void ErrorDialogManager::startChecker() {
  const std::lock_guard lock(m_checkerMutex);
  if (m_stopped || checkerRunning) return;
  checkerRunning = true;
  // The checker itself, asking again before it ends: it carries on.
  if (m_checker && m_checker->isCurrentThread()) return;
  // A checker that cleared the flag itself takes no lock on its way out. The new one joins it, holding none;
  // nothing is joined here, under the manager lock.
  auto checker = std::make_shared<TamselUtils::NativeThread>();
  std::shared_ptr<TamselUtils::NativeThread> ended = std::exchange(m_checker, checker);
  // Kept so that stopThreads can also join the old thread if it is called before the new one has
  // finished waiting.
  if (ended) m_endedChecker = ended;
  if (!checker->start([this, ended] {
        if (ended) ended->waitForFinish();
        CheckForInternet();
      })) {
    // Cleared so that a later call can try to start a checker again.
    checkerRunning = false;
  }
}

void ErrorDialogManager::CheckForInternet() {
  kLog.info("CheckForInternet: Start");
  {
    const std::lock_guard lock(m_checkerMutex);
    m_endedChecker = nullptr;  // joined by now
  }
  RetrySchedule schedule;
  while (checkerRunning) {
    int pending = 0;
    {
      // The lock covers the count alone; the connection is queried without it, so clicks and new
      // alerts do not wait for the core's reply.
      const std::lock_guard lock(m_lock);
      pending = countPending();
    }
    if (pending == 0) {
      if (IsConnectedToInternet()) {
        context().getPanelsBLManager()->broadCastMessageToAllComponents("NetworkIsOnline", "", true);
        const std::lock_guard lock(m_lock);
        // A scrim that came meanwhile keeps the checker on: it may not start a second one while this flag is set.
        if (countPending() == 0) {
          checkerRunning = false;
          break;
        }
      }
    } else {
      // due() advances the schedule, so it comes first and runs on each pass with pending alerts.
      // While offline, the connection is checked on every such pass. If it stays online from the
      // start, timed retries fall on ticks 5, 20, 50, 110 and 410.
      if (schedule.due() || !isOnline) {
        const bool online = IsConnectedToInternet();
        const std::lock_guard lock(m_lock);
        if (online) {
          kLog.info("CheckForInternet: Auto retry on no network");
          // Only a network head group retries by itself; a question to the user waits for the user.
          bool answered = false;
          if (!scrimsQueue.empty() && isNetworkType(scrimsQueue.front().front()->visibilityState)) {
            actionPerformer("");
            answered = true;
          }
          // exchange returns the old value, so this is true only on the change from offline to
          // online, and a steady connection does not redraw the scrim each time.
          const bool wasOffline = !isOnline.exchange(true);
          if (wasOffline) kLog.info("CheckForInternet: Updating no network scrim");
          if (answered || wasOffline) showNextScrim(true, false);
        } else {
          // Starts the pause table again, so retries are frequent once the connection returns.
          schedule.offline();
          if (isOnline.exchange(false)) {
            kLog.info("CheckForInternet: Updating no network scrim");
            showNextScrim(false, false);
          }
        }
      }
      schedule.next();
    }
    if (!checkerRunning || !os::Clock::sleep(1000ms)) break;
  }
  kLog.info("Stopping CheckForInternet");
}
