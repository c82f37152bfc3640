#include "core/workflows/PeriodicRefresh.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "core/ApplicationContext.h"
#include "core/CounterUtil.h"
#include "core/HostBridgeFunctions.h"
#include "core/PrefsManagerWrapper.h"
#include "core/workflows/ComponentCalls.h"
#include "core/workflows/InitStats.h"
#include "core/workflows/LoadWorkflow.h"
#include "include/hearthcore.h"
#include "os/Clock.h"
#include "os/DistributedNotification.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/threads/NativeThread.h"
#include "platform/xml/XMLParser.h"
#include "services/AnalyicsClient.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

constexpr unsigned long long kFirstFailureRetrySeconds = 1800;
constexpr unsigned long long kSecondFailureRetrySeconds = 3600;
constexpr auto kVersionRetryPause = 200ms;
constexpr int kReleaseFeatureWaitMs = 20000;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

void retryShortly(counterItem& item) {
  const unsigned long long seconds = peroidicRetryableInterval;
  item.setRetryableInterval(seconds);
}

/// The text of a one-element document with `refreshDuration`, as the parser writes it.
std::string autoRefreshDocument(unsigned long long seconds) {
  TamselUtils::XMLParser parser;
  TamselUtils::XMLNodeHandle root = nullptr;
  std::string text;
  if (parser.initWithXMLString("<AutoRefresh/>") && parser.getRootNode(&root)) {
    parser.addAttributeToNode(root, "refreshDuration", std::to_string(seconds));
    parser.getXMLString(text);
  }
  return text;
}

/// Counts one outcome of the daily workflow and sets the retry that the count calls for.
void countContextFetchOutcome(counterItem& item, bool success) {
  const int failures = context().m_periodicRetryCounts.with([&](std::map<int, std::int32_t>& counts) {
    std::int32_t& count = counts[USER_CONTEXT_FETCH];
    count = success ? 0 : count + 1;
    if (count >= 3) count = 0;
    return success ? 0 : (count == 0 ? 3 : count);
  });
  if (failures == 1) {
    kLog.info("handlePeriodicContextDataFetch: Error occured. Setting Retryable Interval of 30m");
    item.setRetryableInterval(kFirstFailureRetrySeconds);
  } else if (failures == 2) {
    kLog.info("handlePeriodicContextDataFetch: Error occured. Setting Retryable Interval of 60m");
    item.setRetryableInterval(kSecondFailureRetrySeconds);
  } else if (failures == 3) {
    kLog.warn(
        "handlePeriodicContextDataFetch: Error keeps occruring even after the retrials. Stopping further "
        "Retrials.");
  }
}

void sendCfuComplete() {
  context().sendMessageToJSContainerUI("CFUComplete", "", false, true);
}

/// Downloads the version document, once more after a short pause; true when either succeeds.
bool downloadVersionWithOneRetry() {
  using namespace workflowcalls;
  if (downloadVersionXml() == 0) return true;
  os::Clock::sleep(kVersionRetryPause);
  kLog.warn("Failure occured in Fetching Application Xml during 24Hr workflow. Attempting second retry...");
  if (downloadVersionXml() == 0) return true;
  kLog.warn("Failure occured in Fetching Application Xml second retry during 24Hr workflow");
  return false;
}

/// The daily workflow's work once its gate has passed; true on success.
bool runDailyWorkflow(ApplicationContext& self) {
  using namespace workflowcalls;
  const bool contextOk = handleUserContextData();
  if (!contextOk) kLog.warn("Failure occured in Fetching User Context during 24Hr workflow");

  const char* source = self.m_forceCfuInProgress ? "cfu-workflow" : "24hr-workflow";
  const bool updateAllowed = parseReleaseFeatures(source, kReleaseFeatureWaitMs) && isSelfUpdateEnabled(true);
  if (updateAllowed) {
    if (!downloadVersionWithOneRetry()) return false;
    launchSelfUpdateWorkflow(false);
  }
  if (!contextOk) {
    kLog.warn("Ignoring 24hr workflow as failure occured in Fetching User Context");
    return false;
  }
  if (selfUpdateState() != workflowcalls::SU_EXIT_STATE) {
    kLog.info("Deferring CEF Helper memory check");
  } else {
    os::postDistributedNotification("com.norvu.tessel.OrrinNotifier.Refresh", "");
  }
  const ProfileFields user = profile();
  setPersonGuidInCoreExt("ZetPrefs_CoreExt", user.userGuid);
  setPersonGuidInCoreExt("Analytics_CoreExt", user.userID);
  if (selfUpdateState() != workflowcalls::SU_EXIT_STATE) return true;

  const char* mode = self.m_forceCfuInProgress ? "Manual" : "24 Hour";
  broadCastMessageToAllComponents("Start24HrWorkflow", mode, true);
  self.sendMessageToJSContainerUI("Start24HrWorkflow", mode, false, true);
  getDeviceDetails(false);
  return true;
}

void handlePeriodicContextDataFetch(counterItem& item) {
  using namespace workflowcalls;
  ApplicationContext& self = context();
  const bool tokenValid = self.isAccessTokenValid();
  if (!tokenValid || !panelsShouldQuit()) {
    if (tokenValid) {
      if (self.m_forceCfuInProgress && self.m_cfuCompletionPending) {
        sendCfuComplete();
        self.m_cfuCompletionPending = false;
      }
      if (!panelsShouldQuit()) kLog.info("handlePeriodicContextDataFetch: Some activity is running on some panel.");
    } else {
      kLog.info("handlePeriodicContextDataFetch: Current User Access-Token is invalid. Setting retryable interval");
    }
    kLog.info("handlePeriodicContextDataFetch: Setting retryable interval.");
    retryShortly(item);
    return;
  }
  if (selfUpdateState() == workflowcalls::SU_RETRIABLE_UPDATE_SCREEN_STATE) {
    kLog.trace("On Retriable update screen. Relaunch self-update workflow");
    launchSelfUpdateWorkflow(false);
  }
  if (selfUpdateState() != workflowcalls::SU_EXIT_STATE) {
    kLog.trace("Self Update Workflow is running so ignoring periodicContextDataFetch.");
    return;
  }

  kLog.trace("periodicContextDataFetch: Force Triggered - Performing Dovan refresh and self update check");
  self.setRunnelInstallerWorkflowId("");
  self.m_selfUpdateFeatureValue.set("");
  self.m_contextFetchInProgress = true;
  kLog.info("24Hr workflow start.");

  countContextFetchOutcome(item, runDailyWorkflow(self));

  self.m_contextFetchInProgress = false;
  os::Clock::sleep(kVersionRetryPause);
  if (self.m_forceCfuInProgress) sendCfuComplete();
  self.m_forceCfuInProgress = false;
  self.m_cfuCompletionPending = false;
  kLog.info("24Hr workflow end.");
}

void periodicAutoRefresh(counterItem& item) {
  using namespace workflowcalls;
  ApplicationContext& self = context();
  if (!self.isAccessTokenValid()) {
    kLog.trace("periodicAutoRefresh: Current User Access-Token is invalid. Setting Retryable interval");
    retryShortly(item);
    return;
  }
  kLog.trace("periodicAutoRefresh: sending Refresh Signal to all components");
  if (selfUpdateState() != workflowcalls::SU_EXIT_STATE) {
    kLog.trace("Self Update Workflow is running so ignoring periodicAutoRefresh.");
  } else {
    broadCastMessageToAllComponents("PeriodicRefresh", autoRefreshDocument(timeBwTwoPanelRefreshMessages / 1000), true);
    self.sendAsyncMessageToContainerUI("PeriodicRefresh", "", false);
  }
  if (!self.m_selfUpdateChecked) return;
  kLog.info("Self Update Workflow pending detected in periodicAutoRefresh.");
  if (isSelfUpdateEnabled(false) && selfUpdateState() == workflowcalls::SU_EXIT_STATE) {
    kLog.trace("Self Update Workflow launched in periodicAutoRefresh.");
    launchSelfUpdateWorkflow(false);
  }
}

void periodicAccessTokenRefresh(counterItem& item) {
  if (!IsConnectedToInternet()) {
    workflowcalls::showNoNetworkAlert();
    kLog.trace("periodicAccessTokenRefresh: Not connected to Network. Setting retryable interval");
    retryShortly(item);
    return;
  }
  workflowcalls::periodicRefreshSignal(timeBwAccessTokenRefresh / 1000);
}

void periodicRefreshAnalytics() {
  ApplicationContext& self = context();
  self.sendAnalytics("TESSEL_REFRESH", {{"type", "24hr_Refresh"}}, AnalyicsClient::NULL_SUB_CODE);
  self.sendIngestAnalytics({{"event.workflow", "Bootstrap"},
                            {"event.subcategory", "Implicit"},
                            {"event.type", "refresh"},
                            {"event.subtype", "auto"},
                            {"event.value", "24"}});
  sendInitStatsAnalytics("24Hr");
  const int state = workflowcalls::selfUpdateState();
  if (state == workflowcalls::SU_UPDATE_AVAILABLE_STATE || state == workflowcalls::SU_WAIT_FOR_USER_STATE ||
      state == workflowcalls::SU_RETRIABLE_UPDATE_SCREEN_STATE) {
    workflowcalls::showUpdateAvailableTrayNotification();
  }
  self.sendMessageToCore("PeriodicRefresh24Hr", "", true, false);
}

/// A non-zero number from the local configuration's property, else `fallback`.
std::uint64_t intervalProperty(ApplicationContext& self, const char* key, std::uint64_t fallback) {
  const std::string text = self.getPrefsManager()->getNamespaceProperty("tessel.container", key, "");
  if (text.empty()) return fallback;
  const std::int64_t value = StringUtils::NativeStringToLong(text);
  return value > 0 ? static_cast<std::uint64_t>(value) : fallback;
}

}  // namespace

void readRefreshIntervals(ApplicationContext& self) {
  // The tunables are plain globals that the periodic thread reads: write only a value that changes.
  for (const auto& [key, tunable] : {std::pair{"refreshInterval", &timeBwTwoPanelRefreshMessages},
                                     {"contextDataFetchInterval", &timeBwTwoContextFetchRefresh}}) {
    if (const std::uint64_t value = intervalProperty(self, key, *tunable); value != *tunable) *tunable = value;
  }
}

void periodicRefreshThread(void* argument) {
  using namespace workflowcalls;
  ApplicationContext& self = *static_cast<ApplicationContext*>(argument);
  kLog.info("Inside periodicRefreshThread");
  readRefreshIntervals(self);
  if (isTidewellInstalled()) registerTidewellLifecycle();
  if (isPeltoInstalled()) registerPeltoForLifecycleMgmt();
  sendInitStatsAnalytics("launch");

  CounterUtil& timers = *self.getCounterUtil();
  timers.registerCallback(timeBwTwoPanelRefreshMessages, periodicSignalHandler, PANEL_AUTO_REFRESH, true, true);
  timers.registerCallback(timeBwTwoRefreshIntervals, periodicSignalHandler, REFRESH_ANALYTICS, true, true);
  timers.registerCallback(timeBwAccessTokenRefresh, periodicSignalHandler, ACCESS_TOKEN_REFRESH, true, true);
  if (!self.m_run) return;

  // The thread's own stop comes first when the whole library is going away; the flag, when only the thread is.
  while (!self.m_stop && !os::stopRequested()) {
    timers.periodicRefresh();
    if (TamselUtils::EventUtils::WaitforEvent(self.m_contextEvent, kPeriodicPumpInterval.count()) == 2) {
      if (self.m_stop || os::stopRequested()) return;  // a stop, not a fault
      kLog.warn("failure in WaitforEvent");
    }
    if (!self.m_run) return;
  }
}

bool startPeriodicRefreshThread(ApplicationContext& self) {
  const std::lock_guard lock(self.m_threadStartMutex);
  if (self.m_stop) return false;
  const auto thread = std::make_shared<TamselUtils::NativeThread>(false);
  if (!thread->start([&self] { periodicRefreshThread(&self); })) return false;
  self.m_periodicThread.set(thread);
  return true;
}

void periodicSignalHandler(counterItem& item) {
  switch (item.signal) {
    case USER_CONTEXT_FETCH: handlePeriodicContextDataFetch(item); break;
    case PANEL_AUTO_REFRESH: periodicAutoRefresh(item); break;
    case ACCESS_TOKEN_REFRESH: periodicAccessTokenRefresh(item); break;
    case REFRESH_ANALYTICS: periodicRefreshAnalytics(); break;
    default: break;
  }
}
