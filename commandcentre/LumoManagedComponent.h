#pragma once

#include <string>

/// One helper component that the component manager keeps current, as the managed-component feature lists it.
struct LumoManagedComponent {
  std::string sapCode;       // compared exactly, case included
  bool launch = true;        // the manager stops and starts the component's process around its installs and updates
  bool showVersion = false;  // its installed version goes into the version report
  int priority = 1;          // 0: its install or update takes over the UI; 1: normal
};
