#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/http/HTTPRequest.h"
#include "platform/threads/Guarded.h"

namespace os {
class HttpStream;
struct HttpResponseHead;
}  // namespace os

namespace tamsel {
class AbstractLogger;
}

namespace TamselUtils {

class NativeThread;

/// The result of every request. Callers compare these numbers.
enum HTTPConnectorResponse : int {
  HTTP_SUCCESS = 0,                    // a response whose status is neither 407 nor 400 to 599
  HTTP_TIMEOUT = 2,                    // the attempt's time ran out
  HTTP_INVALID_ARGUMENTS = 4,          // no server or method, or an asynchronous request already running
  HTTP_FAILED = 5,                     // cannot be made, credentials cannot be applied, or cancelled
  HTTP_STREAM_ERROR_POSIX = 65,        // the operating system's class
  HTTP_STREAM_ERROR_NETDB = 66,        // name resolution
  HTTP_STREAM_ERROR_NETSERVICES = 67,  // network services
  HTTP_STREAM_ERROR_HTTP = 68,         // the HTTP protocol, a response without a head included
  HTTP_STREAM_ERROR_SYSCONFIG = 69,    // proxy or reachability settings
  HTTP_STREAM_ERROR_OTHER = 70,        // any other, TLS errors other than the three below included
  HTTP_TLS_UNKNOWN_ROOT = 97,
  HTTP_TLS_NO_ROOT_CERT = 98,
  HTTP_TLS_CERT_EXPIRED = 99,
  HTTP_PROXY_AUTH_REQUIRED = 190,  // a 407
  HTTP_PROXY_AUTH_FAILED = 191,    // the proxy refused the credentials, or there were none
  // Any other status from 400 to 599 is returned as it is.
};

/// What the error callback of an asynchronous request learns. Domain and code are 0 unless `isExtendedCodeSet`.
struct HTTPConnectorErrorStruct {
  HTTPConnectorResponse responseCode = HTTP_SUCCESS;
  bool isExtendedCodeSet = false;
  std::int64_t errorDomain = 0;
  std::int32_t errorCode = 0;
};

using HTTPResponseHeaders = std::map<std::string, std::string>;
using HTTPResponseCallback = void (*)(HTTPConnectorResponse result, const HTTPResponseHeaders* headers,
                                      const std::string& body, void* context);
using HTTPErrorCallback = void (*)(HTTPConnectorErrorStruct error, const HTTPResponseHeaders* headers,
                                   const std::string& body, void* context, void* errorContext);

/// The library's blocking HTTP(S) client, one request at a time, as a rule one connector per request. It answers a
/// proxy's 407 with the proxy credentials and a server's 401 that follows it with the server credentials. Its lines
/// go to its logger or the utility road as "HTTPConnector"; no credential, authorization header, body or
/// "bearer_token" value reaches them.
///
/// A connector is used by one thread; only `cancelCurrentRequest` may come from another one.
class HTTPConnector {
public:
  HTTPConnector();
  /// Does not wait for an asynchronous request: its owner calls `waitForAsyncFinish` first.
  ~HTTPConnector();
  HTTPConnector(const HTTPConnector&) = delete;
  HTTPConnector& operator=(const HTTPConnector&) = delete;

  /// Null restores the utility road. The logger is not owned.
  void setLogger(void* logger);
  /// False, keeping the stored ones, for an empty user name. "DOMAIN\user" carries a domain.
  bool setProxyCredentials(const std::string& userName, const std::string& password);
  bool setAuthCredentials(const std::string& userName, const std::string& password);

  /// Blocks for at most `timeout` seconds for each of up to four attempts. `responseHeaders` may be null. When no
  /// response was read, headers and body keep what they held as the last attempt began.
  HTTPConnectorResponse sendHTTPRequest(const HTTPRequest& request, HTTPResponseHeaders* responseHeaders,
                                        std::string& responseBody);

  /// The status of the latest response of the latest request; 0 when it got none.
  std::int64_t getHTTPResponseCode() const { return m_lastHTTPStatus; }
  /// Class and code of the latest request's stream failure, when `isExtendedCodeSet`.
  std::pair<std::int64_t, std::int32_t> getExtendedCode() const { return {m_errorDomain, m_errorCode}; }
  bool isExtendedCodeSet() const { return m_extendedCodeSet; }
  /// Names the present attempt; empty before the first and after a cancel.
  std::string getCancelPortGUID() const;

  /// Runs one request on a thread of its own and hands its outcome to `callback` there. 4 while another runs or
  /// for invalid arguments, 5 when the thread cannot start (the second form then calls `callback` first).
  HTTPConnectorResponse sendHTTPRequestAsync(const HTTPRequest& request, void* context, HTTPResponseCallback callback);
  HTTPConnectorResponse sendHTTPRequestAsync(const HTTPRequest& request, void* context, HTTPErrorCallback callback,
                                             void* errorContext);
  static void httpRequestAsyncThread(void* connector);
  /// Joins the asynchronous request's thread, if there is one.
  void waitForAsyncFinish();
  /// Stops the running attempt of an asynchronous request, which then gives 5. Any thread.
  void cancelCurrentRequest();

  /// `URLUtils::addQueryParamsToUrl`.
  static std::string AddQueryParamsToUrl(const std::string& url, const std::multimap<std::string, std::string>& params);
  /// Fills `server` (host only), `path` (without its leading "/") and `port` (443 for https). Always true.
  static bool FillHttpRequestFromUrl(const std::string& url, HTTPRequest& request);

private:
  struct Exchange;

  HTTPConnectorResponse performHTTPRequest(Exchange& exchange, const HTTPRequest& request,
                                           HTTPResponseHeaders* responseHeaders, std::string& responseBody);
  bool applyAuthenticationCredentials(Exchange& exchange, const std::string& userName, const std::string& password,
                                      bool forProxy);
  HTTPConnectorResponse readResponse(const os::HttpResponseHead* head, os::HttpStream& stream,
                                     HTTPResponseHeaders* responseHeaders, std::string& responseBody);
  void recordStreamError(std::int64_t domain, std::int32_t code);
  HTTPConnectorResponse startAsync(const HTTPRequest& request, void* context, HTTPResponseCallback responseCallback,
                                   HTTPErrorCallback errorCallback, void* errorContext);
  void runAsync();

  std::string m_proxyUser;
  std::string m_proxyPassword;
  tamsel::AbstractLogger* m_logger = nullptr;

  HTTPRequest m_asyncRequest;
  void* m_context = nullptr;
  HTTPResponseCallback m_responseCallback = nullptr;
  HTTPErrorCallback m_errorCallback = nullptr;
  std::unique_ptr<NativeThread> m_asyncThread;
  std::atomic<bool> m_busy = false;

  // The present attempt, which a cancel from another thread reaches through the identifier.
  struct CancelTarget {
    std::string guid;
    os::HttpStream* stream = nullptr;
  };
  Guarded<CancelTarget> m_cancelPort;

  void* m_errorContext = nullptr;
  std::string m_authUser;
  std::string m_authPassword;

  bool m_extendedCodeSet = false;
  std::int64_t m_lastHTTPStatus = 0;
  std::int64_t m_errorDomain = 0;
  std::int32_t m_errorCode = 0;
};

}  // namespace TamselUtils
