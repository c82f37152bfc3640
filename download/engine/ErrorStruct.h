#pragma once

#include <cstdint>
#include <string>

/// The class of an error that the engine reports.
using ErrorTypes = std::int32_t;
/// What the engine does about an error.
using ErrorAction = std::int32_t;

namespace ErrorTypeValues {
inline constexpr ErrorTypes NO_ERROR = 0;
inline constexpr ErrorTypes FILE_NOT_FOUND = -4;
inline constexpr ErrorTypes SERVER_AUTH_FAILED = -7;
inline constexpr ErrorTypes PROXY_AUTH_REQUIRED = -8;
inline constexpr ErrorTypes JOBS_NOT_CREATED = -9;
inline constexpr ErrorTypes INVALID_PARAMETER = -10;
inline constexpr ErrorTypes RANGES_NOT_SUPPORTED = -15;
inline constexpr ErrorTypes ACCESS_DENIED = -20;
inline constexpr ErrorTypes DISK_FULL = -30;
inline constexpr ErrorTypes OTHER_ERROR = -40;
inline constexpr ErrorTypes CONNECTION_FAILED = -45;
inline constexpr ErrorTypes SERVER_UNREACHABLE = -50;
inline constexpr ErrorTypes FILE_CHANGED_ON_SERVER = -55;
inline constexpr ErrorTypes VALIDATION_FAILED = -60;
inline constexpr ErrorTypes FILE_SYSTEM_ERROR = -70;
inline constexpr ErrorTypes INVALID_PATH = -80;
inline constexpr ErrorTypes FILE_EXISTS = -100;
}  // namespace ErrorTypeValues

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
  /// The HTTP status, platform error code or other detail; 0 when there is none.
  std::uint64_t extendedErrorCode = 0;
  /// English text for the log and for diagnostics.
  std::string errorMessage;
  /// Seconds to wait before retrying (action 5).
  std::uint64_t retryAfterSeconds = 0;
  /// Whether the client may offer a retry.
  bool isResumable = true;
  ErrorAction recoveryAction = 0;
};
