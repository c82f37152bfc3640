#pragma once

/// The v1 web-activity detect listener.
// PENDING: the listener, its accept thread and its clients
class LumoDetectVantleProxyServerImpl {
public:
  LumoDetectVantleProxyServerImpl() {}
  void startLumoDetectWorkflow() {}
  /// Stops the listener and joins its threads.
  void endLumoDetectWorkflow(bool /*wait*/) {}
};
