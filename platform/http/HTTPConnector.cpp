#include "platform/http/HTTPConnector.h"

#include <algorithm>
#include <cctype>

#include "os/HttpStream.h"
#include "platform/http/HTTPConnectorExchange.h"
#include "platform/http/HTTPText.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"
#include "platform/threads/NativeThread.h"

namespace TamselUtils {
namespace {

constexpr Log kLog = Log::utility("HTTPConnector");

// A proxy may refuse the credentials once more before the call gives up.
constexpr int kMaxProxyRetries = 2;

/// "name : value\n" for each header, without the authorization header when `hideAuthorization`.
std::string headerText(const std::map<std::string, std::string>* headers, bool hideAuthorization) {
  std::string text;
  if (!headers) return text;
  for (const auto& [name, value] : *headers) {
    if (hideAuthorization && StringUtils::ToLower(name) == "authorization") continue;
    text += name + " : " + value + "\n";
  }
  return text;
}

bool storeCredentials(std::string& user, std::string& password, const std::string& newUser,
                      const std::string& newPassword, tamsel::AbstractLogger* logger) {
  if (newUser.empty()) {
    kLog.to(logger).trace("Empty userName while setting proxy credentials for HTTP request");
    return false;
  }
  user = newUser;
  password = newPassword;
  return true;
}

}  // namespace

std::string urlOf(const HTTPRequest& request) {
  std::string url = request.server;
  if (request.port != 0) url += ':' + std::to_string(request.port);
  return url + request.path;
}

HTTPConnector::HTTPConnector() = default;

HTTPConnector::~HTTPConnector() = default;

void HTTPConnector::setLogger(void* logger) {
  m_logger = static_cast<tamsel::AbstractLogger*>(logger);
}

bool HTTPConnector::setProxyCredentials(const std::string& userName, const std::string& password) {
  return storeCredentials(m_proxyUser, m_proxyPassword, userName, password, m_logger);
}

bool HTTPConnector::setAuthCredentials(const std::string& userName, const std::string& password) {
  return storeCredentials(m_authUser, m_authPassword, userName, password, m_logger);
}

std::string HTTPConnector::getCancelPortGUID() const {
  return m_cancelPort.with([](const CancelTarget& target) { return target.guid; });
}

HTTPConnectorResponse HTTPConnector::sendHTTPRequest(const HTTPRequest& request, HTTPResponseHeaders* responseHeaders,
                                                     std::string& responseBody) {
  const Log log = kLog.to(m_logger);
  if (request.server.empty() || request.method.empty()) {
    log.error("Invalid arguments to SendHTTPRequest");
    return HTTP_INVALID_ARGUMENTS;
  }
  m_lastHTTPStatus = 0;
  m_extendedCodeSet = false;
  m_errorDomain = 0;
  m_errorCode = 0;

  const std::string loggedUrl = HTTPText::maskBearerToken(urlOf(request));
  log.info(
      "Sending HTTP request message: Method: %s || URL: %s || Timeout: %d || Compression: %s || Request headers: %s",
      request.method.c_str(), loggedUrl.c_str(), request.timeout, trueOrFalse(request.compression),
      headerText(&request.headers, true).c_str());

  Exchange exchange;
  const auto attempt = [&] {
    m_cancelPort.with([](CancelTarget& target) { target.guid = StringUtils::GUIDString(); });
    return performHTTPRequest(exchange, request, responseHeaders, responseBody);
  };
  const auto startAgain = [&] {
    responseBody.clear();
    if (responseHeaders) responseHeaders->clear();
  };

  HTTPConnectorResponse result = attempt();
  int proxyRetries = 0;
  while (result == HTTP_PROXY_AUTH_REQUIRED) {
    startAgain();
    ++proxyRetries;
    if (!applyAuthenticationCredentials(exchange, m_proxyUser, m_proxyPassword, true)) {
      result = HTTP_FAILED;
      break;
    }
    result = attempt();
    if (result == 401) {
      startAgain();
      if (!applyAuthenticationCredentials(exchange, m_authUser, m_authPassword, false)) {
        result = HTTP_FAILED;
        break;
      }
      result = attempt();
      if (result == HTTP_PROXY_AUTH_REQUIRED && proxyRetries == kMaxProxyRetries) result = HTTP_PROXY_AUTH_FAILED;
      break;
    }
    if (result == HTTP_PROXY_AUTH_REQUIRED && (proxyRetries == kMaxProxyRetries || m_proxyUser.empty())) {
      result = HTTP_PROXY_AUTH_FAILED;
    }
  }

  log.info("Received HTTP response:\nURL = %s\nResponse code = %d\nResponse headers:\n%s", loggedUrl.c_str(),
           static_cast<int>(m_lastHTTPStatus), headerText(responseHeaders, false).c_str());
  return result;
}

}  // namespace TamselUtils
