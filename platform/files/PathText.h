#pragma once

#include <string>
#include <string_view>

#include "platform/logging/Log.h"

// Shared by the file utilities' sources.
namespace TamselUtils::files {

inline constexpr Log kLog = Log::utility("FileUtils");

/// kLog, or the logger object that a caller passed.
inline Log logTo(void* logger) {
  return kLog.to(static_cast<tamsel::AbstractLogger*>(logger));
}

/// The path without doubled separators, "." components or a trailing "/", with a leading "~" expanded and, in an
/// absolute path, each ".." taken with the component before it. Only the text is looked at.
std::string standardizedPath(std::string_view path);

/// The "file://" URL of an absolute path, each component percent-encoded, so that a "#", "?" or "%" in a name
/// stays part of the path.
std::string fileURL(const std::string& path);

}  // namespace TamselUtils::files
