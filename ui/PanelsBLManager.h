#pragma once

/// The panel tree.
// PENDING: panel loading, routing, votes and shutdown
class PanelsBLManager {
public:
  PanelsBLManager() {}
};
