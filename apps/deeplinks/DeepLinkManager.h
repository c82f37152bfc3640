#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/deeplinks/DeepLinkWorkflowData.h"
#include "platform/threads/EventUtils.h"
#include "platform/threads/NativeCriticalSection.h"
#include "platform/threads/NativeThread.h"

class DeepLinkWorkflowExecutor;

/// Accepts deep-link workflows, runs each on an executor thread of its own, removes finished ones on its manager
/// thread and hands the UI's answers and the deployment events to them. It works only while the campaign feature
/// is on (`startManagerWorkflow` .. `stopManagerWorkflow`).
///
/// Any thread may call it. `m_lock` guards the executor map and every call into an executor made through it; it is
/// held over sends and over the sweep's bounded waits, so executor threads never take it. Executors are joined
/// outside it. The analytics and notification operations take no lock.
class DeepLinkManager {
public:
  DeepLinkManager();
  ~DeepLinkManager();
  DeepLinkManager(const DeepLinkManager&) = delete;
  DeepLinkManager& operator=(const DeepLinkManager&) = delete;

  /// Enables the manager and starts its thread, unless it runs; false when the thread cannot start, or once
  /// `stopThreads` has stopped the manager for good.
  bool startManagerWorkflow(const std::string& campaignDataURL);
  /// Disables the manager, stops every workflow and the manager thread. Returns within about 7 s; an executor
  /// still busy then is joined later, by `stopThreads` at the latest.
  bool stopManagerWorkflow();
  /// Stops and wakes every thread that the manager started, and joins each within the stop's bounds. A workflow
  /// still inside a foreign call then (the install manager's library, a host's send) is left to end on its own, and
  /// its executor is never deleted; any other still busy is joined, as it ends soon once stopped. Teardown calls it
  /// before anything is deleted.
  void stopThreads();
  /// How many workflows that teardown left inside a foreign call are still running, in the whole process.
  static std::size_t workflowsLeftRunning();

  /// Wakes the manager thread; executor threads call it as they end.
  void setManagerEvent();
  static void ManagerThreadProc(void* manager);

  /// True when a new executor was started.
  bool startWorkflow(DeepLinkWorkflowData& data);
  bool stopWorkflow(const std::string& key);
  bool stopAllWorkflows();

  // Notices for every executor; always true.
  bool handleUILaunch(const std::string& data);
  bool handleAppsUILoaded(const std::string& data);
  bool handleProductDeploymentEvent(const std::string& xml);

  // The UI's answers; false while the manager does not serve requests.
  bool handleSwitchPanelResponse(const std::string& xml);
  bool handleShowInstallAppPromptAck(const std::string& xml);
  bool handleShowInstallAppPromptResponse(const std::string& xml);
  bool handleOpenDocumentDeepLinkWorkflowAction(const std::string& xml);

  // Reports; any thread, no lock.
  static void sendAnalyticsEvent(const DeepLinkWorkflowData& data, const std::string& type, const std::string& subtype,
                                 const std::map<std::string, std::string>& extraFields = {});
  static void sendAnalyticsErrorEvent(const DeepLinkWorkflowData& data, const std::string& errorType,
                                      const std::string& errorDescription);
  static bool showErrorExperience(const DeepLinkErrorType& errorType, const std::string& errorCode);

  /// The campaign endpoint given with the feature.
  std::string getCampaignDataURL() const;
  bool isRunning() const { return m_isRunning; }
  bool isEnabled() const { return m_isEnabled; }

private:
  using Executors = std::map<std::string, std::unique_ptr<DeepLinkWorkflowExecutor>>;
  using ReplyHandler = bool (DeepLinkWorkflowExecutor::*)(const std::string&);

  bool servesRequests() const;
  /// Passes a reply to the executor whose workflow id the reply names.
  bool routeReply(const char* name, const std::string& xml, ReplyHandler handler);
  void sweep();
  /// Stops executors taken out of the map and joins them within one bound; keeps those still busy in
  /// `m_lingering`. Never under `m_lock`.
  void retire(std::vector<std::unique_ptr<DeepLinkWorkflowExecutor>> executors);

  std::atomic<bool> m_isRunning = false;
  std::atomic<bool> m_isEnabled = false;
  Executors m_executors;  // guarded by m_lock
  TamselUtils::NativeCriticalSection m_lock;
  // Made with the manager and freed last, after every thread that could touch them has been joined.
  Tamsel_Event_t m_managerEvent = nullptr;
  Tamsel_Event_t m_managerStoppedEvent = nullptr;
  TamselUtils::NativeThread m_managerThread;
  Guarded<std::string> m_campaignDataURL;
  /// Serialises starting and stopping the manager, never held by a thread it joins.
  std::mutex m_startStopMutex;
  bool m_stoppedForGood = false;  // guarded by m_startStopMutex
  /// Stopped executors whose threads were still busy; teardown joins those that have ended and leaves the rest.
  Guarded<std::vector<std::unique_ptr<DeepLinkWorkflowExecutor>>> m_lingering;
};
