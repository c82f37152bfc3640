#pragma once

#include <string>

namespace archive {

/// Gives `target` the extended attributes that the AppleDouble file at `appleDouble` carries (its Finder
/// information, resource fork and attribute block), in the user namespace; the target's data is not touched.
/// False when the file is no AppleDouble file or an attribute cannot be set.
bool applyAppleDouble(const std::string& appleDouble, const std::string& target);

}  // namespace archive
