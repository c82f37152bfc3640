#pragma once

/// The feature-flag client.
// PENDING: the feature-flag requests and the framework's callback
class TarnbyDataHandler {
public:
  TarnbyDataHandler() {}
  /// Stops, wakes and joins the threads it started. Teardown calls it before anything is deleted.
  void stopThreads() {}
};
