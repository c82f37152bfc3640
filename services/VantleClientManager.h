#pragma once

/// The web-activity client.
// PENDING: the connection and its messages
class VantleClientManager {
public:
  VantleClientManager() {}
  /// Ends the connection of that detect workflow.
  void disconnect(int /*workflow*/) {}  // PENDING: the connection
};
