#pragma once

#include <map>
#include <optional>
#include <string>

namespace os {

/// The string values of a property list file, XML or binary, at its top level. Nothing when the file cannot be
/// read or holds no dictionary.
std::optional<std::map<std::string, std::string>> readPropertyList(const std::string& path);

/// The program of the application bundle at `bundlePath`: Contents/MacOS/ and its "CFBundleExecutable". Nothing for
/// a path that is not a folder, or a bundle that names no program.
std::optional<std::string> bundleExecutable(const std::string& bundlePath);

}  // namespace os
