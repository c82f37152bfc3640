#pragma once

#include <string>

#include "standins/Sandbox.h"

namespace standins {

/// Puts the install manager's stand-in in the common folder under the sandbox's root, listing a copy of the desktop
/// app as the installed product `code` at `version`; with an empty code it lists no product.
void installCrailbox(const Sandbox& sandbox, const std::string& code, const std::string& version = "2.0");

}  // namespace standins
