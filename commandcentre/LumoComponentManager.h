#pragma once

#include <string>
#include <vector>

/// Managed components kept installed and updated.
// PENDING: the component workflows
class LumoComponentManager {
public:
  LumoComponentManager() {}
  void resetComponentManager() {}
  // PENDING: the click handlers of the update experiences and the managed-component test
  void onHeaderAlertClick() {}
  void OnTopStatusBarInstallClicked() {}
  void OnHeaderAlertLearnMore() {}
  void OnPri1InstallErrorCancel() {}
  void OnPri1RetryableErrorCancel() {}
  bool isYarrowDependencyComponent(const std::string& /*productCode*/) { return false; }
  /// Appends the product code of every managed component that shows its version, in list order.
  // PENDING: the list from the feature entry; until it is kept, the components of the default list that show theirs.
  void getProductforVersioning(std::vector<std::string>& products) {
    products.insert(products.end(), {"TIDEWELL", "Pelto", "SHELVAN"});
  }
};
