#pragma once

#include <string>
#include <vector>

/// Managed components kept installed and updated.
// PENDING: the component workflows
class LumoComponentManager {
public:
  LumoComponentManager() {}
  void resetComponentManager() {}
  /// Replaces the managed components with those of the feature entry.
  void initializeComponentManager(const std::string& /*xml*/) {}  // PENDING: the component list
  /// Appends the product code of every managed component that shows its version, in list order.
  // PENDING: the list from the feature entry; until it is kept, the components of the default list that show theirs.
  void getProductforVersioning(std::vector<std::string>& products) {
    products.insert(products.end(), {"TIDEWELL", "Pelto", "SHELVAN"});
  }
};
