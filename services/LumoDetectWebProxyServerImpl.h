#pragma once

#include <string>

/// The loopback relay detect listener.
// PENDING: the listener, its accept thread and its clients
class LumoDetectWebProxyServerImpl {
public:
  LumoDetectWebProxyServerImpl() {}
  void startLumoDetectWorkflow() {}
  /// Starts or reconfigures the listener from its feature entry.
  void lumoDetectUserContextData(const std::string& /*data*/) {}  // PENDING: the listener
  /// Stops the listener and joins its threads.
  void endLumoDetectWorkflow(bool /*wait*/) {}
};
