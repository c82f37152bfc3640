#pragma once

#include <cstdint>
#include <string>

/// The class of a failure inside the engine; the error handler turns it into a reported error and an action.
enum InternalErrorTypes : std::int32_t {
  ERROR_NONE = 0,
  ERROR_FILE_SYSTEM = 1,
  ERROR_PERMISSION_DENIED = 2,
  ERROR_DISK_FULL = 3,
  ERROR_UNSPECIFIED_FATAL = 4,
  ERROR_HTTP_FATAL = 5,
  ERROR_HTTP_NOT_FOUND = 6,
  ERROR_HTTP_SERVER_UNREACHABLE = 7,
  ERROR_HTTP_CONNECTION_ERR = 8,
  http_timeout_error = 9,
  ERROR_HTTP_AUTH_FAILED = 10,
  ERROR_HTTP_PROXY_AUTH_REQUIRED = 11,
  ERROR_HTTP_INTERMITTENT = 12,
  http_backoff_error = 13,
  ERROR_HTTP_PARSE_FAILURE = 14,
  ERROR_HTTP_REDIRECTION_LOOP = 15,
  ERROR_DEAD_CONNECTIONS = 16,
  ERROR_HTTP_UNKNOWN = 17,
  ERROR_SEGMENT_VALIDATION_FAILURE = 18,
  /// A communicator used before `init` or after a cancel; outside the handler's table, so fatal.
  ERROR_NOT_INITIALISED = 19,
};

/// One failure report inside the engine.
struct InternalErrorPacket {
  InternalErrorTypes type = ERROR_NONE;
  /// The HTTP status, errno, stream-domain code or file-system code.
  std::uint64_t platformCode = 0;
  /// Set for a back-off from the server's "Retry-After"; 0 otherwise.
  std::uint64_t retryAfterSeconds = 0;
  std::string message;
  std::uint64_t reserved = 0;
  /// The segment that failed its validation.
  std::uint64_t segmentNumber = 0;
};
