#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>

#include "os/HttpStream.h"
#include "platform/http/HTTPConnector.h"
#include "platform/http/HTTPConnectorExchange.h"
#include "platform/http/HTTPText.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"

namespace TamselUtils {
namespace {

constexpr Log kLog = Log::utility("HTTPConnector");

constexpr const char* kUserAgent = "Starloom";
constexpr const char* kContentType = "text/xml; charset=utf-8";
constexpr const char* kAcceptEncoding = "compress, gzip";

// The stream's end states as the log lines number them.
constexpr int kStatusOpening = 1;
constexpr int kStatusOpen = 2;
constexpr int kStatusAtEnd = 5;
constexpr int kStatusError = 7;

bool isAscii(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char c) { return c < 0x80; });
}

/// Sets one field, replacing one of the same name; a field without a name or a value is left out.
void addHTTPHeader(os::HttpStreamRequest& message, const std::string& name, const std::string& value) {
  if (name.empty() || value.empty()) return;
  const auto same =
      std::ranges::find_if(message.headers, [&](const auto& header) { return equalIgnoringCase(header.name, name); });
  if (same != message.headers.end()) {
    *same = {name, value};
  } else {
    message.headers.push_back({name, value});
  }
}

void addHTTPHeaders(os::HttpStreamRequest& message, const HTTPRequest& request) {
  const auto byDefault = [&](const char* name, const char* value) {
    if (!request.headers.contains(name)) addHTTPHeader(message, name, value);
  };
  byDefault("User-Agent", kUserAgent);
  byDefault("Content-Type", kContentType);
  byDefault("Connection", "close");
  if (request.compression) byDefault("Accept-Encoding", kAcceptEncoding);
  for (const auto& [name, value] : request.headers) addHTTPHeader(message, name, value);
}

/// The connector's result for a stream failure, by its class.
HTTPConnectorResponse resultOf(const os::HttpFailure& failure) {
  using os::HttpErrorDomain;
  switch (failure.domain) {
    case HttpErrorDomain::Posix:
    case HttpErrorDomain::OsStatus:
    case HttpErrorDomain::Mach: return HTTP_STREAM_ERROR_POSIX;
    case HttpErrorDomain::NameResolution: return HTTP_STREAM_ERROR_NETDB;
    case HttpErrorDomain::NetServices: return HTTP_STREAM_ERROR_NETSERVICES;
    case HttpErrorDomain::Http: return HTTP_STREAM_ERROR_HTTP;
    case HttpErrorDomain::SystemConfiguration: return HTTP_STREAM_ERROR_SYSCONFIG;
    case HttpErrorDomain::Tls:
      if (failure.code <= os::HttpErrorCode::kUnknownRootCertificate &&
          failure.code >= os::HttpErrorCode::kCertificateExpired) {
        return static_cast<HTTPConnectorResponse>(-9715 - failure.code);
      }
      return HTTP_STREAM_ERROR_OTHER;
    case HttpErrorDomain::None: break;
  }
  return HTTP_STREAM_ERROR_OTHER;
}

/// Only for diagnosis: which proxies the requests go through.
void logProxySettings(const Log& log) {
  const os::HttpProxySettings proxy = os::systemHttpProxy();
  bool detected = false;
  const auto report = [&](const std::string& url, const char* kind) {
    if (url.empty()) return;
    detected = true;
    log.info("Proxy Detected - Direct (%s)", kind);
    // Only host and port: the text may carry credentials.
    std::string_view rest = url;
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    rest = rest.substr(0, rest.find('/'));
    const size_t colon = rest.rfind(':');
    const std::string host(rest.substr(0, colon));
    const int port =
        colon == std::string_view::npos ? 0 : StringUtils::NativeStringToInt(std::string(rest.substr(colon + 1)));
    if (!host.empty() && port != 0) log.info("Proxy URL: %s:%d", host.c_str(), port);
  };
  report(proxy.http, "http");
  report(proxy.https, "https");
  if (!detected) log.info("No default proxy present on machine");
}

}  // namespace

void HTTPConnector::recordStreamError(std::int64_t domain, std::int32_t code) {
  m_errorDomain = domain;
  m_errorCode = code;
  m_extendedCodeSet = true;
}

HTTPConnectorResponse HTTPConnector::performHTTPRequest(Exchange& exchange, const HTTPRequest& request,
                                                        HTTPResponseHeaders* responseHeaders,
                                                        std::string& responseBody) {
  const Log log = kLog.to(m_logger);
  const std::string url = urlOf(request);
  log.debug("URL: %s", HTTPText::maskBearerToken(url).c_str());
  logProxySettings(log);

  if (!exchange.message) {
    exchange.message.emplace();
    exchange.message->url = url;
    exchange.message->method = request.method;
  }
  os::HttpStreamRequest& message = *exchange.message;
  message.maxBodyBytes = request.maxResponseBytes;
  addHTTPHeaders(message, request);
  if ((request.method == "PUT" || request.method == "POST") && !request.body.empty()) {
    addHTTPHeader(message, "Content-Length", formatText("%5d", static_cast<int>(request.body.size())));
    message.body = request.body;
  }

  os::HttpStream& stream = exchange.stream;
  const bool opened = stream.open(message);
  if (!opened) {
    const os::HttpFailure& failure = stream.failure();
    if (failure.code != 0) recordStreamError(static_cast<std::int64_t>(failure.domain), failure.code);
    return HTTP_FAILED;
  }
  m_cancelPort.with([&](CancelTarget& target) { target.stream = &stream; });
  const auto progress = stream.finish(os::Clock::after(std::chrono::seconds(std::max(request.timeout, 0))));
  m_cancelPort.with([](CancelTarget& target) { target.stream = nullptr; });
  stream.close();

  HTTPConnectorResponse result = HTTP_SUCCESS;
  switch (progress) {
    case os::HttpProgress::Cancelled:
    case os::HttpProgress::TimedOut:
      log.debug("HTTP stream status received: %d.", stream.connecting() ? kStatusOpening : kStatusOpen);
      // Whether or not the connection was made, the time ran out.
      return progress == os::HttpProgress::Cancelled ? HTTP_FAILED : HTTP_TIMEOUT;
    case os::HttpProgress::Failed: {
      log.debug("HTTP stream status received: %d.", kStatusError);
      const os::HttpFailure& failure = stream.failure();
      log.error("Stream error: %d, %d", static_cast<int>(failure.domain), failure.code);
      if (failure.code == os::HttpErrorCode::kResponseTooLarge) {
        log.error("The answer is larger than %zu bytes", request.maxResponseBytes);
        responseBody.clear();
      }
      recordStreamError(static_cast<std::int64_t>(failure.domain), failure.code);
      return resultOf(failure);
    }
    case os::HttpProgress::End:
    case os::HttpProgress::Data:
      log.debug("HTTP stream status received: %d.", kStatusAtEnd);
      result = readResponse(stream.head() ? &*stream.head() : nullptr, stream, responseHeaders, responseBody);
      break;
  }

  if (responseHeaders) {
    const auto encoding = responseHeaders->find("Content-Encoding");
    if (encoding != responseHeaders->end() && encoding->second.find("gzip") != std::string::npos) {
      bool overLimit = false;
      if (std::string inflated;
          StringUtils::GunzipString(responseBody, inflated, request.maxResponseBytes, &overLimit)) {
        responseBody = std::move(inflated);
      } else if (overLimit) {
        log.error("The answer inflates to more than %zu bytes", request.maxResponseBytes);
        recordStreamError(static_cast<std::int64_t>(os::HttpErrorDomain::Http), os::HttpErrorCode::kResponseTooLarge);
        responseBody.clear();
        return HTTP_STREAM_ERROR_HTTP;
      } else {
        log.warn("Some error occured in unzip");
      }
    }
  }
  return result;
}

HTTPConnectorResponse HTTPConnector::readResponse(const os::HttpResponseHead* head, os::HttpStream& stream,
                                                  HTTPResponseHeaders* responseHeaders, std::string& responseBody) {
  const Log log = kLog.to(m_logger);
  HTTPConnectorResponse result = HTTP_SUCCESS;
  if (!head) {
    // The connection ended before any answer: that is no response at all.
    log.error("Unable to get Response Header properties");
    recordStreamError(static_cast<std::int64_t>(os::HttpErrorDomain::Http), os::HttpErrorCode::kParseFailure);
    result = HTTP_STREAM_ERROR_HTTP;
  } else {
    m_lastHTTPStatus = head->status;
    log.info("HTTP status code received: %d.", static_cast<int>(head->status));
    if (head->status == 407) {
      log.error("HTTP Request Status code received: 407. The proxy requires authentication.");
      result = HTTP_PROXY_AUTH_REQUIRED;
    } else if (head->status >= 400 && head->status <= 599) {
      log.error("received response code %d", static_cast<int>(head->status));
      result = static_cast<HTTPConnectorResponse>(head->status);
    }
    if (responseHeaders) {
      log.debug("Reading HTTP response header...");
      if (head->headers.empty()) log.error("Response Header count is 0.");
      for (size_t index = 0; index < head->headers.size(); ++index) {
        const auto& [name, value] = head->headers[index];
        if (!isAscii(name) || !isAscii(value)) {
          log.warn("Unable to get HTTP response header key and value at index %d", static_cast<int>(index));
          continue;
        }
        (*responseHeaders)[name] = value;
      }
    }
  }

  log.debug("Reading HTTP response message...");
  std::string body = stream.read();
  if (body.empty()) {
    log.error("Response message is empty");
  } else {
    responseBody = std::move(body);
  }
  return result;
}

bool HTTPConnector::applyAuthenticationCredentials(Exchange& exchange, const std::string& userName,
                                                   const std::string& password, bool forProxy) {
  const Log log = kLog.to(m_logger);
  const os::HttpResponseHead* head = exchange.stream.head() ? &*exchange.stream.head() : nullptr;
  const char* challengeName = forProxy ? "Proxy-Authenticate" : "WWW-Authenticate";
  std::vector<std::string_view> challenges;
  if (head) {
    for (const auto& header : head->headers) {
      if (equalIgnoringCase(header.name, challengeName)) challenges.push_back(header.value);
    }
  }
  if (!exchange.message || challenges.empty()) {
    log.error("Failed to create authentication object from response in applyAuthenticationCredentials");
    return false;
  }

  // The strongest scheme that the challenge offers.
  struct Known {
    const char* name;
    os::HttpAuthScheme scheme;
  };
  static constexpr std::array<Known, 3> kSchemes = {{{"NTLM", os::HttpAuthScheme::Ntlm},
                                                     {"Digest", os::HttpAuthScheme::Digest},
                                                     {"Basic", os::HttpAuthScheme::Basic}}};
  const auto offered = [&](const Known& known) {
    return std::ranges::any_of(challenges, [&](std::string_view challenge) {
      const std::string_view first = challenge.substr(0, challenge.find(' '));
      return equalIgnoringCase(first, known.name);
    });
  };
  const auto chosen = std::ranges::find_if(kSchemes, offered);
  if (chosen == kSchemes.end()) {
    log.error("Failed to create proxy authentication object. Stream error: %d, %d in applyAuthenticationCredentials", 0,
              0);
    return false;
  }

  os::HttpCredentials credentials;
  credentials.scheme = chosen->scheme;
  credentials.user = userName;
  credentials.password = password;
  if (const size_t slash = userName.find('\\'); slash != std::string::npos) {
    credentials.user = userName.substr(slash + 1);
    if (credentials.scheme == os::HttpAuthScheme::Ntlm) credentials.domain = userName.substr(0, slash);
  }
  (forProxy ? exchange.message->proxyCredentials : exchange.message->serverCredentials) = std::move(credentials);
  return true;
}

}  // namespace TamselUtils
