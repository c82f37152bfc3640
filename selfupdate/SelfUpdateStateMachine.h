#pragma once

#include <atomic>
#include <memory>
#include <mutex>

/// The self-update machine; one per process.
// PENDING: the states, the update check and the launcher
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

  bool isAutoUpdateOn() const { return false; }
  /// 0 while idle.
  int getCurrentSelfUpdateState() const { return m_currentState; }
  /// The current error state; 3 is the failure of the package-service call.
  int getCurrentSUErrorState() const { return m_currentErrorState; }
  void unFreezePanels() {}
  void exitSelfUpdateMachine() {}
  /// Stops, wakes and joins the launcher's threads. Teardown calls it before anything is deleted.
  void stopThreads() {}

  // PENDING: the machine's run sets these; until it exists, whoever stands in for it does.
  std::atomic<int> m_currentState = 0;
  std::atomic<int> m_currentErrorState = 0;
  /// The update goes on inside the running UI, with its update screen.
  std::atomic<bool> m_isUIFlow = false;

private:
  static inline std::mutex s_mutex;
  static inline std::unique_ptr<SelfUpdateStateMachine> s_instance;
};
