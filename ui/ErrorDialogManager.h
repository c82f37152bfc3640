#pragma once

class AlertData;

/// The queue of error scrims.
// PENDING: the queue, its show and hide logic and the internet-check thread
class ErrorDialogManager {
public:
  ErrorDialogManager() {}
  void showScrimDialog(AlertData& /*alert*/) {}
  void showNextScrim(bool /*isConnected*/, bool /*noOfflineBar*/) {}
  void triggerAcceptClick() {}
  void triggerCancelClick() {}
  bool isAnyScrimShown() { return false; }
  /// Stops, wakes and joins the threads it started. Teardown calls it before anything is deleted.
  void stopThreads() {}
};
