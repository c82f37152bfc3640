#pragma once

/// Managed components kept installed and updated.
// PENDING: the component workflows
class LumoComponentManager {
public:
  LumoComponentManager() {}
  void resetComponentManager() {}
};
