#pragma once

#include <string>

// File managers here hide the names listed, one a line, in the file ".hidden" of their folder.
namespace os {

/// Adds the item's name to, or removes it from, its folder's list. False, with errno set, when the list cannot be
/// written; the list is replaced as a whole.
bool setHidden(const std::string& path, bool hidden);
bool isHidden(const std::string& path);

}  // namespace os
