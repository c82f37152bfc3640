#pragma once

/// The queue of error scrims.
// PENDING: the queue, its show and hide logic and the internet-check thread
class ErrorDialogManager {
public:
  ErrorDialogManager() {}
  /// Stops, wakes and joins the threads it started. Teardown calls it before anything is deleted.
  void stopThreads() {}
};
