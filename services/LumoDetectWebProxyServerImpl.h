#pragma once

/// The loopback relay detect listener.
// PENDING: the listener, its accept thread and its clients
class LumoDetectWebProxyServerImpl {
public:
  LumoDetectWebProxyServerImpl() {}
  void startLumoDetectWorkflow() {}
  /// Stops the listener and joins its threads.
  void endLumoDetectWorkflow(bool /*wait*/) {}
};
