#pragma once

#include <string>

/// The v2 web-activity detect listener.
// PENDING: the listener, its accept thread and its clients
class LumoDetectVantleV2ProxyServerImpl {
public:
  LumoDetectVantleV2ProxyServerImpl() {}
  void startLumoDetectWorkflow() {}
  /// Starts or reconfigures the listener from its feature entry.
  void lumoDetectUserContextData(const std::string& /*data*/) {}  // PENDING: the listener
  /// Stops the listener and joins its threads.
  void endLumoDetectWorkflow(bool /*wait*/) {}
};
