#pragma once

#include <map>
#include <string>

namespace TamselUtils {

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
};

}  // namespace TamselUtils
