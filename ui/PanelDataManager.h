#pragma once

/// Server and personalised panel data.
// PENDING: the panel data and its caches
class PanelDataManager {
public:
  PanelDataManager() {}
  void resetPanelData() {}
};
