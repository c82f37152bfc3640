#pragma once

#include <string>

class ApplicationContext;

/// The companion experience process.
// PENDING: the companion messages and pings
class PeltoHandler {
public:
  explicit PeltoHandler(ApplicationContext* /*context*/) {}
  /// The heartbeat settings of the feature entry.
  void parsePeltoUserContextData(const std::string& /*xml*/, bool /*enabled*/) {}  // PENDING: the heartbeat
};
