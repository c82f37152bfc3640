#pragma once

#include <string>

/// Deep-link workflows.
// PENDING: the manager thread and the executors
class DeepLinkManager {
public:
  DeepLinkManager() {}
  /// Starts the manager thread for the campaign data at `url`, unless it runs.
  void startManagerWorkflow(const std::string& /*url*/) {}  // PENDING: the manager thread
  void stopManagerWorkflow() {}                             // PENDING: the manager thread
  /// Stops, wakes and joins the threads it started. Teardown calls it before anything is deleted.
  void stopThreads() {}
};
