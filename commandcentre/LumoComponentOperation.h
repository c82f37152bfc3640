#pragma once

#include <string>

class LumoComponentManager;

/// Where one install or update stands. `COMPONENT_STATE_FROM_EVENT` is only ever an argument: it asks for the state
/// to be read from a deployment event. No operation is given the value 4.
enum eLumoComponentState : int {
  COMPONENT_STATE_FROM_EVENT = 0,
  COMPONENT_AVAILABLE = 1,
  COMPONENT_IN_PROGRESS = 2,
  COMPONENT_ERROR = 3,
  COMPONENT_COMPLETED = 5,
};

/// Install or update; `COMPONENT_MODE_FROM_EVENT` is only ever an argument.
enum eLumoComponentMode : int {
  COMPONENT_MODE_FROM_EVENT = 0,
  COMPONENT_INSTALL = 1,
  COMPONENT_UPDATE = 2,
};

/// One install or update of one version of one managed component. Owned by the manager's operation list and read
/// and changed only under the manager's lock.
class LumoComponentOperation {
public:
  /// Copies the launch flag and the priority of the managed component with that code (true and 1 without one).
  LumoComponentOperation(LumoComponentManager* manager, const std::string& sapCode);

  /// Available, and waiting for the user rather than going ahead on its own.
  bool needsUser() const;

  std::string m_sapCode;
  bool m_launch = true;
  int m_priority = 1;
  std::string m_productVersion;
  eLumoComponentMode m_mode = COMPONENT_MODE_FROM_EVENT;
  eLumoComponentState m_state = COMPONENT_STATE_FROM_EVENT;
  std::string m_progress;   // decimal percent of this component, from the event that made the operation
  std::string m_errorCode;  // "302" means an update is available
  bool m_autoUpdate = true;
  bool m_isDependencyEvent = false;
  bool m_cancelled = false;
  bool m_errorDismissed = false;
  LumoComponentManager* m_manager;
};
