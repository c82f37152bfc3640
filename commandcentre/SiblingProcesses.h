#pragma once

#include <optional>
#include <string>

// What the handlers of the sibling processes share: counting a process's instances and starting the installed
// version of a product.
namespace siblings {

/// The current user's running instances of the executable `name`.
int runningInstances(const std::string& name);

/// Waits, in steps of the library's clock, up to `timeoutMs` for the instances of `name` to end; true when none
/// runs.
bool waitForExit(const std::string& name, int timeoutMs);

/// Starts the highest installed version of `productCode` through the product-install-manager library: its status
/// code (0 when started), or nothing when no version is installed.
std::optional<int> launchInstalledProduct(const std::string& productCode, bool sameUserContext);

}  // namespace siblings
