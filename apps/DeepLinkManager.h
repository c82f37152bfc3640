#pragma once

/// Deep-link workflows.
// PENDING: the manager thread and the executors
class DeepLinkManager {
public:
  DeepLinkManager() {}
  /// Stops, wakes and joins the threads it started. Teardown calls it before anything is deleted.
  void stopThreads() {}
};
