#pragma once

#include <string>
#include <string_view>

// The folder under which the product's file system lies. No path here ends in "/".
namespace os {

inline constexpr const char* kRootVariable = "HEARTHCORE_ROOT";

/// $HEARTHCORE_ROOT, or else "hearthcore" in the user's XDG data folder.
std::string root();

/// Whether the root was chosen through the environment.
bool hasExplicitRoot();

/// An absolute path of the product ("/Library/Logs") as it lies under the root.
std::string underRoot(std::string_view path);

/// The user's home: "home" under the root.
std::string homeFolder();

/// "tmp" under an explicit root, else the system's.
std::string temporaryFolder();

}  // namespace os
