#pragma once

#include <string>

/// The v1 web-activity detect listener.
// PENDING: the listener, its accept thread and its clients
class LumoDetectVantleProxyServerImpl {
public:
  LumoDetectVantleProxyServerImpl() {}
  void startLumoDetectWorkflow() {}
  /// Starts or reconfigures the listener from its feature entry.
  void lumoDetectUserContextData(const std::string& /*data*/) {}  // PENDING: the listener
  /// Stops the listener and joins its threads.
  void endLumoDetectWorkflow(bool /*wait*/) {}
};
