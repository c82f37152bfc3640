#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whole files. After a failure errno says why.
namespace os {

std::optional<std::string> readFile(const std::string& path);

/// Replaces the file as a whole or leaves it untouched. A regular file keeps its permissions; a link at `path` is
/// replaced, not followed.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

/// The description of an errno value.
std::string describeError(int error);

}  // namespace os
