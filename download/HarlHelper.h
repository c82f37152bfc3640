#pragma once

/// The blocking facade over the download engine.
// PENDING: the engine reference, its lock and the downloads
class HarlHelper {
public:
  /// Creates the shared engine reference once per process.
  static void initializeHarlClient() {}
  static void resetHarlClient() {}
};
