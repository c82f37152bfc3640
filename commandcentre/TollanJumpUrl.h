#pragma once

#include <string>

// Jump URLs of the identity service: a one-time address that signs the browser in as the desktop user and lands on a
// target page. Each operation runs on the caller's thread, blocking for the identity service's answer, and keeps no
// state between calls.

/// A request for a jump URL. It travels between components and processes as its `<JumpUrlData>` text, which holds
/// the proxy password in clear: it goes only through the host's messages and is never logged.
struct TollanJumpUrlData {
  std::string clientId;     // the web client the browser lands in
  std::string redirectURI;  // the target page, also opened when no jump URL can be had
  std::string scope;        // comma-separated
  std::string responseType;
  std::string proxyUserName;
  std::string proxyPassword;  // never logged
  /// Exactly "TRUE": a failed request is reported to the caller instead of falling back to the target page.
  std::string errorHandlingEnabled;
};

/// The `<JumpUrlData>` text; empty only when no document can be made.
std::string buildJumpUrlDataXml(const TollanJumpUrlData& data);
/// Reads a `<JumpUrlData>` text into `data`, cleared first; what is missing, or text that is not XML, stays empty.
void parseJumpUrlDataXml(const std::string& xml, TollanJumpUrlData& data);

/// The `<JumpUrlData>` text for a target page, with the web client and scope settings when none are given and the
/// proxy credentials that the context holds.
std::string makeJumpUrlRequest(const std::string& url, const std::string& clientId, const std::string& scope);

/// A jump URL for the request with the desktop client id added; the request's target page when the identity service
/// could not be asked (unless it handles errors itself); otherwise "-1", or the connector's failure code as text.
std::string GetTollanJumpURL(const std::string& xml);

/// Opens a jump URL for the request (or the page it fell back to) in the browser: "0" then, otherwise "-1" or a
/// failure code, with nothing opened. `jumpUrl` receives what was obtained; it is left alone when no request was made
/// (no valid token, or offline, which also shows the no-network scrim).
std::string OpenTollanJumpUrlEx(const std::string& xml, std::string& jumpUrl);
