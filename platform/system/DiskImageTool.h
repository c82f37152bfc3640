#pragma once

#include <plist/plist.h>

#include <optional>
#include <string>
#include <vector>

#include "os/ChildProcess.h"
#include "os/Owned.h"

// Running the machine's disk tools and reading the property lists they print.
namespace TamselUtils::diskimages {

using Plist = os::Owned<void, plist_free>;

/// usr/bin/TOOL under the root, run to its end; nothing when it cannot be started.
std::optional<os::CapturedRun> runTool(const char* tool, std::vector<std::string> arguments);

/// A list in either of the encodings the tools write; null when the text is none.
Plist parsePlist(const std::string& text);
std::optional<std::string> stringAt(plist_t dictionary, const char* key);
plist_t arrayAt(plist_t dictionary, const char* key);
/// The first "mount-point" among the entities, "" when none has one.
std::string firstMountPoint(plist_t entities);

/// Where the tool lists the image as attached: nothing when "hdiutil info" fails, "" when the image is not
/// attached or has no mount point.
std::optional<std::string> mountPointOfAttachedImage(const std::string& dmgPath);

}  // namespace TamselUtils::diskimages
