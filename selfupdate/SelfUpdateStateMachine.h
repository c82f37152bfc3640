#pragma once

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
  int getCurrentSelfUpdateState() const { return 0; }
  /// The current error state; 3 is the failure of the package-service call.
  // PENDING: the error states of the update run
  int getCurrentSUErrorState() const { return 0; }
  void unFreezePanels() {}
  void exitSelfUpdateMachine() {}
  /// Stops, wakes and joins the launcher's threads. Teardown calls it before anything is deleted.
  void stopThreads() {}

private:
  static inline std::mutex s_mutex;
  static inline std::unique_ptr<SelfUpdateStateMachine> s_instance;
};
