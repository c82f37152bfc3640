#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/Clock.h"

namespace os {

/// Where a failed exchange went wrong. The numbers are the ones our callers have always compared.
enum class HttpErrorDomain : std::int64_t {
  None = 0,
  Posix = 1,
  OsStatus = 2,
  Tls = 3,
  Http = 4,
  NetServices = 10,
  Mach = 11,
  NameResolution = 12,
  SystemConfiguration = 17,
};

/// The codes within each domain, as our callers know them (never the raw numbers of this system's errno).
namespace HttpErrorCode {
// Posix
inline constexpr std::int32_t kNetworkDown = 50;
inline constexpr std::int32_t kNetworkUnreachable = 51;
inline constexpr std::int32_t kConnectionDropped = 52;
inline constexpr std::int32_t kConnectionReset = 54;
inline constexpr std::int32_t kTimedOut = 60;
inline constexpr std::int32_t kConnectionRefused = 61;
inline constexpr std::int32_t kHostUnreachable = 65;
inline constexpr std::int32_t kInputOutput = 5;
inline constexpr std::int32_t kNoMemory = 12;
// NameResolution
inline constexpr std::int32_t kHostNotFound = 8;
// Http
inline constexpr std::int32_t kConnectionLost = -4;
inline constexpr std::int32_t kBadUrl = -3;
inline constexpr std::int32_t kRedirectionLoop = -2;
inline constexpr std::int32_t kParseFailure = -1;
inline constexpr std::int32_t kResponseTooLarge = -5;
inline constexpr std::int32_t kProxyUnreachable = -2094;
// Tls
inline constexpr std::int32_t kHandshakeFailed = -9806;
inline constexpr std::int32_t kCertificateInvalid = -9807;
inline constexpr std::int32_t kUnknownRootCertificate = -9812;
inline constexpr std::int32_t kNoRootCertificate = -9813;
inline constexpr std::int32_t kCertificateExpired = -9814;
inline constexpr std::int32_t kHostNameMismatch = -9843;
}  // namespace HttpErrorCode

/// Why an exchange failed. Empty (domain None) while it has not.
struct HttpFailure {
  HttpErrorDomain domain = HttpErrorDomain::None;
  std::int32_t code = 0;
  /// For log lines; holds no credential.
  std::string message;

  explicit operator bool() const { return domain != HttpErrorDomain::None; }
};

enum class HttpAuthScheme { Basic, Digest, Ntlm, Negotiate };

/// Credentials for a proxy or a server. The domain is sent only where the scheme has one (NTLM).
struct HttpCredentials {
  HttpAuthScheme scheme = HttpAuthScheme::Basic;
  std::string domain;
  std::string user;
  std::string password;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

/// The name with each word capitalised and the rest in lower case: "content-encoding" and "ETag" become
/// "Content-Encoding" and "Etag", as our callers look them up.
std::string canonicalHeaderName(std::string_view name);

/// The URL with every byte that a URL cannot hold (blanks, quotes, braces, control and non-ASCII bytes) written as
/// %XX. Existing escapes stay as they are.
std::string encodeInvalidUrlBytes(std::string_view url);

/// The proxies in force, from the settings and else from the environment: "http://host:port" texts, empty for none.
struct HttpProxySettings {
  std::string http;
  std::string https;
  /// Hosts reached without a proxy, separated by commas.
  std::string exceptions;
};
HttpProxySettings systemHttpProxy();

struct HttpStreamRequest {
  /// An http or https URL. Bytes that a URL cannot hold are percent-encoded before it is sent.
  std::string url;
  /// Sent unchanged. "HEAD" reads no body.
  std::string method = "GET";
  /// Sent in this order, after the stream's own; a name given again replaces the earlier value.
  std::vector<HttpHeader> headers;
  /// Sent with a Content-Length, whatever the method.
  std::optional<std::string> body;
  /// Follows redirects, to http and https only.
  bool followRedirects = false;
  /// When set, asked with the absolute URL of each redirect before it is followed: false ends the request, failed
  /// as a redirection error, before anything is sent to that URL.
  std::function<bool(const std::string& url)> redirectAllowed;
  /// Sends the cookies of the process's jar and keeps those the response sets.
  bool useCookies = false;
  /// Used only when set: a request never answers a challenge on its own.
  std::optional<HttpCredentials> proxyCredentials;
  std::optional<HttpCredentials> serverCredentials;
  /// The proxies for this request; without them, those in force (`systemHttpProxy`).
  std::optional<HttpProxySettings> proxies;
  /// The most body bytes the response may bring. A byte more fails the request (kResponseTooLarge) as it arrives,
  /// and what had arrived is not to be used.
  std::optional<std::size_t> maxBodyBytes;
};

/// The status line and header fields of the response, or of the proxy's refusal to open a tunnel.
struct HttpResponseHead {
  long status = 0;
  /// In arrival order, with canonical names.
  std::vector<HttpHeader> headers;

  /// The value of the first field of that name, in any case; null when there is none.
  const std::string* find(std::string_view name) const;
};

enum class HttpProgress {
  Data,       // body bytes are waiting for `read`; the head is known
  End,        // the response is complete; `read` gives what is left
  Failed,     // see `failure`; bytes that had arrived can still be read
  TimedOut,   // the deadline passed; the request is still open and may be waited for again
  Cancelled,  // `cancel`, or a stop of the waiting thread; the request is over
};

/// One HTTP(S) exchange at a time, driven by the thread that waits on it. The certificate of every TLS peer is
/// verified, against the `caFile` setting when one is given. Proxies come from the request, or else from the
/// settings (`systemHttpProxy`).
///
/// The connections stay open between requests, so one stream per worker reuses them. `cancel` alone may be called
/// from another thread, for as long as the stream lives: it ends the present wait at once and frees nothing.
class HttpStream {
public:
  HttpStream();
  ~HttpStream();
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  /// Starts `request`, ending the one before, and clears an earlier cancel. False when it cannot start; `failure`
  /// tells why.
  bool open(const HttpStreamRequest& request);

  /// Waits until body bytes are waiting, the response ends or fails, `deadline` passes, `cancel` is called or the
  /// calling thread is asked to stop. The deadline follows the library's clock.
  HttpProgress wait(Clock::TimePoint deadline);
  /// Waits for the whole response and keeps its body for `read`. Never answers Data.
  HttpProgress finish(Clock::TimePoint deadline);

  /// All the body bytes that have arrived since the last read.
  std::string read();

  /// The response's head once it has arrived.
  const std::optional<HttpResponseHead>& head() const;
  /// Why the latest request failed.
  const HttpFailure& failure() const;
  /// Whether the latest request was still connecting (no byte of an answer) when its wait ended.
  bool connecting() const;

  /// Ends the present or next wait with Cancelled. Any thread.
  void cancel();
  /// Ends the request; the connection is kept when it can be used again.
  void close();

  struct Transfer;

private:
  std::unique_ptr<Transfer> m_transfer;
  std::atomic<bool> m_cancelled = false;
};

struct HttpCookie {
  std::string name;
  std::string value;
};

/// The cookies of the process's jar that a request to `url` sends, in the jar's order. Any thread.
std::vector<HttpCookie> httpCookiesFor(std::string_view url);

}  // namespace os
