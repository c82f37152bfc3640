#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace TamselUtils {

/// The most an answer's body may hold unless its request says otherwise: far above any document the services send,
/// and little to hold.
inline constexpr std::size_t kDefaultMaxResponseBytes = 16 * 1024 * 1024;

/// What a caller asks of `HTTPConnector`. The URL is `server`, then ":" and `port` unless it is 0, then `path`.
struct HTTPRequest {
  std::string server;  // scheme and host, without a trailing "/"
  std::string path;    // path and query, beginning with "/"
  std::string method;  // sent unchanged
  std::map<std::string, std::string> headers;
  std::string body;  // sent only with "PUT" and "POST"
  int timeout = 0;   // seconds for each attempt
  int port = 0;
  bool compression = false;  // asks for a gzip answer, which comes back inflated
  /// The most bytes the answer's body may hold, as it arrives and once inflated. A larger one fails the request
  /// with HTTP_STREAM_ERROR_HTTP and no body.
  std::size_t maxResponseBytes = kDefaultMaxResponseBytes;
};

}  // namespace TamselUtils
