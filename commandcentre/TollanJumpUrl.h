#pragma once

#include <string>

#include "ui/TollanJumpUrlData.h"

// Jump URLs of the identity service: a one-time address that signs the browser in as the desktop user and lands on a
// target page. Each operation runs on the caller's thread and keeps no state between calls.

/// Reads a `<JumpUrlData>` text into `data`, cleared first; what is missing or not XML stays empty.
inline void parseJumpUrlDataXml(const std::string& /*xml*/, TollanJumpUrlData& data) {
  data = {};  // PENDING: reading the fields
}

/// The `<JumpUrlData>` text for a target page, with the web client and scope when none are given.
inline std::string makeJumpUrlRequest(const std::string& /*url*/, const std::string& /*clientId*/,
                                      const std::string& /*scope*/) {
  return {};  // PENDING: the record, its defaults and the cached proxy credentials
}

/// A jump URL for the request, its redirect URI, "-1" or a failure code.
inline std::string GetTollanJumpURL(const std::string& /*xml*/) {
  return "-1";  // PENDING: the identity service's jump-token request
}

/// Opens a jump URL for the request in the browser: "0" when a page was opened, otherwise "-1" or a failure code.
/// `jumpUrl` receives what was obtained.
inline std::string OpenTollanJumpUrlEx(const std::string& /*xml*/, std::string& /*jumpUrl*/) {
  return "-1";  // PENDING: the token and network checks, the jump URL and the browser
}
