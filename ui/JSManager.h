#pragma once

/// The web-UI state machine.
// PENDING: the browser state machine and its thread
class JSManager {
public:
  JSManager() {}
  /// Stops, wakes and joins the threads it started. Teardown calls it before anything is deleted.
  void stopThreads() {}
};
