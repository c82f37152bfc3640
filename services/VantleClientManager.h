#pragma once

/// The web-activity client.
// PENDING: the connection and its messages
class VantleClientManager {
public:
  VantleClientManager() {}
};
