#pragma once

#include <string>

/// The panel tree.
// PENDING: panel loading, routing, votes and shutdown
class PanelsBLManager {
public:
  PanelsBLManager() {}
  /// The tab index of a panel, or -1.
  int getTabIndex(const std::string& /*panelId*/, const char* /*version*/, bool /*climb*/) { return -1; }
};
