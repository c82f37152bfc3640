#pragma once

#include <optional>
#include <string>

#include "os/HttpStream.h"
#include "platform/http/HTTPConnector.h"

namespace TamselUtils {

/// What one call of `sendHTTPRequest` hands from attempt to attempt.
struct HTTPConnector::Exchange {
  os::HttpStream stream;
  /// Made by the first attempt; credentials are added to it for the later ones.
  std::optional<os::HttpStreamRequest> message;
  /// The head of the latest response read, whose challenge the credentials answer.
  std::optional<os::HttpResponseHead> lastHead;
};

/// `server`, then ":" and `port` unless it is 0, then `path`.
std::string urlOf(const HTTPRequest& request);

}  // namespace TamselUtils
