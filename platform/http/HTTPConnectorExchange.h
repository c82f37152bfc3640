#pragma once

#include <optional>
#include <string>

#include "os/HttpStream.h"
#include "platform/http/HTTPConnector.h"

namespace TamselUtils {

/// What one call of `sendHTTPRequest` hands from attempt to attempt.
struct HTTPConnector::Exchange {
  /// Its head is that of the latest response read, whose challenge the credentials answer.
  os::HttpStream stream;
  /// Made by the first attempt; credentials are added to it for the later ones.
  std::optional<os::HttpStreamRequest> message;
};

/// `server`, then ":" and `port` unless it is 0, then `path`.
std::string urlOf(const HTTPRequest& request);

}  // namespace TamselUtils
