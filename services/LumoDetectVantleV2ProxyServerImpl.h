#pragma once

/// The v2 web-activity detect listener.
// PENDING: the listener, its accept thread and its clients
class LumoDetectVantleV2ProxyServerImpl {
public:
  LumoDetectVantleV2ProxyServerImpl() {}
  void startLumoDetectWorkflow() {}
  /// Stops the listener and joins its threads.
  void endLumoDetectWorkflow(bool /*wait*/) {}
};
