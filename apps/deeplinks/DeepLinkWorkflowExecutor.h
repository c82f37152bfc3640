#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>

#include "apps/deeplinks/DeepLinkWorkflowData.h"
#include "platform/threads/EventUtils.h"
#include "platform/threads/ForeignCall.h"
#include "platform/threads/NativeThread.h"

class DeepLinkManager;

enum DeepLinkWorkflowState : int {
  STATE_IDLE = 0,
  STATE_FETCH_WORKFLOW_DATA = 1,
  STATE_INSTALL_LAUNCH = 2,
  STATE_SWITCH_PANEL = 3,
  STATE_ROUTE_TO_PATH = 4,
  STATE_OPEN_DOCUMENT = 5,
  STATE_WAIT_UI_LAUNCH = 6,
  STATE_WAIT_APPS_UI_LOADED = 7,
  STATE_WAIT_USER_ACTION = 8,
  STATE_WAIT_PRODUCT_INSTALL = 9,
  STATE_FINISH = 10,
};

/// Carries out one accepted deep-link workflow as a state machine on a thread of its own, which the manager starts,
/// stops and joins.
///
/// The executor thread runs the steps; the manager's message threads call the `handle...` operations, one at a time
/// under the manager's lock. `m_mutex` (a leaf, never held across a send or a wait) guards the state, the error and
/// the record's fields that a step rewrites. A handler that moves the state bumps `m_stateVersion`, and a step sets
/// its own next state only when no handler moved it meanwhile, so no answer of the UI is lost or overwritten.
class DeepLinkWorkflowExecutor {
public:
  /// The poll tick of the install prompt and how often the prompt is sent again.
  static constexpr std::chrono::milliseconds kPromptTick{100};
  static constexpr int kPromptTicks = 201;
  static constexpr int kPromptResendTicks = 20;

  DeepLinkWorkflowExecutor(DeepLinkWorkflowData& data, DeepLinkManager* manager);
  ~DeepLinkWorkflowExecutor();
  DeepLinkWorkflowExecutor(const DeepLinkWorkflowExecutor&) = delete;
  DeepLinkWorkflowExecutor& operator=(const DeepLinkWorkflowExecutor&) = delete;

  static int getStateFromWorkflowData(const DeepLinkWorkflowData& data);
  static std::string getErrorCodeFromErrorType(DeepLinkErrorType type) { return deepLinkErrorCodeText(type); }

  /// Starts the executor thread; false when the system refuses.
  bool start();
  static void ExecutorThreadProc(void* executor);
  /// One step of the current state.
  void execute();

  /// Clears the running flag, cancels a running download and wakes every wait, so that the thread ends soon.
  void stop();
  /// Waits up to `timeout` for the thread's end; true when it has ended.
  bool waitForEnd(std::chrono::milliseconds timeout);
  /// Joins the thread without a limit.
  void join();
  /// For a stopped executor still busy after its time. True when its thread is inside a foreign call (the install
  /// manager's library, a host's send): it is left to it, and ends as the call returns, touching nothing but the
  /// executor, which must then never be deleted. False when it is not: it then makes no foreign call any more and
  /// ends soon, so that the owner may join it.
  bool abandon();
  /// Whether the thread's function has ended; for an executor whose thread was let go.
  bool hasEnded() const;

  // Called by the manager under its lock.
  void handleWorkflowRetrigger();
  bool handleUILaunch(const std::string& data);
  bool handleAppsUILoaded(const std::string& data);
  bool handleShowInstallAppPromptAck(const std::string& response);
  bool handleShowInstallAppPromptResponse(const std::string& response);
  bool handleOpenDocumentDeepLinkWorkflowAction(const std::string& response);
  bool handleProductDeploymentEvent(const std::string& xml);

  bool isRunning() const { return m_isRunning; }
  int state() const { return m_state; }
  /// A copy of the record, as far as the steps have filled it.
  DeepLinkWorkflowData workflowData() const;
  std::string workflowId() const;

private:
  /// The steps, until the workflow ends or is stopped.
  void run();
  DeepLinkErrorType fetchWorkflowData();
  /// The open-document step, which the user's cancel ends at once, download included.
  int openDocument();
  /// True when the prompt is shown; otherwise the state is the one it set.
  bool showInstallAppPrompt(std::uint64_t version);
  void finish();

  // Under m_mutex.
  int initialState() const { return getStateFromWorkflowData(m_workflowData); }
  /// Moves the state on behalf of a handler.
  void moveByHandler(int state);
  /// Sets the step's result and next state unless a handler moved the state since `version`.
  bool commitStep(std::uint64_t version, int state, int errorType);
  std::uint64_t beginStep() const;
  void setErrorCode(std::string code);

  std::atomic<int> m_state;
  std::atomic<int> m_errorType = DEEPLINK_ERROR_NONE;
  std::string m_errorCode;  // guarded by m_mutex
  std::atomic<bool> m_isPromptAcknowledged = false;
  std::atomic<bool> m_isPromptShown = false;
  std::atomic<bool> m_isRunning = true;
  /// The executor thread reads it without the lock: only that thread writes it, under the lock.
  DeepLinkWorkflowData m_workflowData;
  Tamsel_Event_t m_wakeEvent = nullptr;
  TamselUtils::NativeThread m_executorThread;
  Tamsel_Event_t m_finishedEvent = nullptr;

  DeepLinkManager* const m_manager;
  mutable std::mutex m_mutex;
  std::uint64_t m_stateVersion = 0;  // guarded by m_mutex
  /// Stops the running open-document step; no stop state outside it. Guarded by m_mutex.
  std::stop_source m_stepStop{std::nostopstate};
  TamselUtils::ForeignCallGate m_gate;
};
