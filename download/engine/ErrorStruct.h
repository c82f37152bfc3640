#pragma once

#include <cstdint>
#include <string>

// PENDING: the engine's shared records arrive with the records of the download state; until then this holds the
// error record and its two tables as the engine reports them.

/// The class of an error that the engine reports.
using ErrorTypes = std::int32_t;
/// What the engine does about an error.
using ErrorAction = std::int32_t;

namespace ErrorActions {
inline constexpr ErrorAction PAUSE_AND_REPORT = 0;
inline constexpr ErrorAction RETRY_NOW = 1;
inline constexpr ErrorAction FATAL = 2;
inline constexpr ErrorAction FATAL_DELETE_FILES = 3;
inline constexpr ErrorAction FILE_CHANGED = 4;
inline constexpr ErrorAction RETRY_AFTER_WAIT = 5;
inline constexpr ErrorAction RETRIES_EXHAUSTED = 6;
inline constexpr ErrorAction NO_ERROR = 7;
}  // namespace ErrorActions

/// The engine's last error.
struct ErrorStruct {
  ErrorTypes errorType = 0;
  std::uint64_t extendedErrorCode = 0;
  std::string errorMessage;
  std::uint64_t retryAfterSeconds = 0;
  bool isResumable = true;
  ErrorAction recoveryAction = 0;
};
