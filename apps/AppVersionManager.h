#pragma once

/// Installed-version reporting.
// PENDING: the version worker
class AppVersionManager {
public:
  AppVersionManager() {}
  /// Stops, wakes and joins the threads it started. Teardown calls it before anything is deleted.
  void stopThreads() {}
};
