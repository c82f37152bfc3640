#pragma once

#include <string>

class ApplicationContext;

/// The file-sync process.
// PENDING: the file-sync messages and pings
class TidewellHandler {
public:
  explicit TidewellHandler(ApplicationContext* /*context*/) {}
  /// The ping settings of the feature entry, or the defaults.
  void parseTidewellPingPrefs(bool /*useServerPingParams*/, const std::string& /*xml*/) {}  // PENDING: the pings
};
