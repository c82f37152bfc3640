#include "download/engine/HttpCommunicator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "download/engine/ProxyManager.h"
#include "download/engine/RuskErrorHandler.h"
#include "download/engine/RuskGlobalSessionsContainer.h"
#include "download/engine/RuskPreference.h"
#include "download/engine/ruskLogger.h"
#include "os/Clock.h"
#include "os/Stop.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"

namespace {

constexpr auto kHeadTimeout = 60s;
constexpr auto kReadSlice = 1s;
constexpr int kReadSlices = 10;
constexpr auto kCancelPoll = 100ms;
constexpr int kCancelPolls = 18001;
constexpr auto kProbePoll = 10ms;
constexpr auto kProbeReadLimit = 6s;
constexpr auto kProbeTimeLimit = 121s;
constexpr int kProbeAttempts = 5;

/// Every valid escape decoded, then whatever a URL cannot hold escaped again: a raw and an escaped blank both
/// become %20. Once decoded, a "%" is a character of the name (an escaped one, or one that starts no valid
/// escape), so it goes out as %25 and the server decodes it back to itself.
std::string normaliseUrl(const std::string& url) {
  std::string decoded;
  decoded.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size() && hexDigitValue(url[i + 1]) >= 0 && hexDigitValue(url[i + 2]) >= 0) {
      decoded += static_cast<char>(hexDigitValue(url[i + 1]) * 16 + hexDigitValue(url[i + 2]));
      i += 2;
    } else {
      decoded += url[i];
    }
  }
  StringUtils::Replace(decoded, "%", "%25");
  return os::encodeInvalidUrlBytes(decoded);
}

/// The status that the engine gives a file that changed on the server while it was downloaded.
constexpr std::uint64_t kFileChanged = 412;

bool isAllDigits(const std::string& text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t leadingNumber(const std::string& text) {
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

TamselUtils::NativeCriticalSection& ntlmCriticalSection() {
  static TamselUtils::NativeCriticalSection section("RuskHTTPCommunicator::HttpCommunicator::NTLM");
  return section;
}

std::string getPlatformString(const std::string& text) {
  return text;
}

std::string getNativeString(const std::string& text) {
  return text;
}

void printKeys(const std::string& key, const std::string&, void*) {
  (void)std::fprintf(stderr, "%s\n", key.c_str());
}

HttpCommunicator::HttpCommunicator(RuskGlobalSessionsContainer* sessions, RuskPreference* preferences)
    : m_sessions(sessions), m_preferences(preferences) {}

HttpCommunicator::~HttpCommunicator() {
  closeStream();
}

bool HttpCommunicator::init(RuskGlobalSessionsContainer* sessions, RuskPreference* preferences) {
  // Taken as a cancel takes it: a cancel from another thread that came in the middle of this would otherwise be
  // overwritten half, leaving the communicator initialised and cancelled at once, which no later init undoes, and
  // every request of the job would be cancelled before it went out.
  const std::lock_guard lock(m_lock);
  if (m_initialised) return true;
  closeStream();
  m_sessions = sessions;
  m_preferences = preferences;
  m_downloadInProgress = false;
  m_cancelled = false;
  m_reading = false;
  m_initialised = true;
  return true;
}

void HttpCommunicator::closeStream() {
  if (m_streamOpen) m_stream.close();
  m_streamOpen = false;
  restartBody();
  m_range.reset();
}

void HttpCommunicator::restartBody() {
  m_pending.clear();
  m_pendingOffset = 0;
  m_ended = false;
  m_headChecked = false;
  m_received = 0;
  m_delivered = 0;
}

std::string HttpCommunicator::getUrlNativeString(const std::string& server, const std::string& path,
                                                 bool includePort) const {
  const bool https = m_preferences->isHttps == 1;
  std::string url = https ? "https://" : "http://";
  url += server.empty() ? m_preferences->serverHost : server;
  const unsigned port = m_preferences->port;
  if (includePort && !(https ? port == 443 : port == 80)) url += ":" + std::to_string(port);
  url += "/" + (path.empty() ? m_preferences->serverPath : path);
  return m_preferences->urlAlreadyEncoded ? url : normaliseUrl(url);
}

std::vector<HTTPHeader> HttpCommunicator::customHeaders() const {
  std::vector<HTTPHeader> headers;
  for (const os::HttpHeader& header : m_preferences->customHeaderList()) {
    HTTPHeader entry;
    entry.setHeaderName(header.name);
    entry.setHeaderValue(header.value);
    headers.push_back(std::move(entry));
  }
  return headers;
}

bool HttpCommunicator::sendRequest(const std::string& url, const std::string& method, bool sendCookies,
                                   const std::vector<HTTPHeader>* headers) {
  closeStream();
  os::HttpStreamRequest request;
  request.url = url;
  request.method = method;
  request.followRedirects = true;
  request.redirectAllowed = m_preferences->redirectAllowed;
  // The process's jar sends the cookies kept for this URL and keeps those that the answer sets.
  request.useCookies = sendCookies;
  // A header named again replaces the value set before it, so that a custom "User-Agent" or "Range" is the one
  // that goes out rather than a second line beside the engine's.
  const auto setHeader = [&request](const std::string& name, const std::string& value) {
    const std::string key = os::canonicalHeaderName(name);
    const auto same = std::ranges::find_if(
        request.headers, [&key](const os::HttpHeader& header) { return os::canonicalHeaderName(header.name) == key; });
    if (same == request.headers.end()) {
      request.headers.push_back({name, value});
    } else {
      same->value = value;
    }
  };
  setHeader("User-Agent", m_preferences->userAgent);
  if (headers) {
    for (const HTTPHeader& header : *headers) setHeader(header.headerName(), header.headerValue());
  }
  // The download's proxy manager holds the proxies in force: a request made after a change goes through the new ones.
  if (ProxyManager* proxies = m_sessions ? m_sessions->getProxyManager() : nullptr) {
    const ProxyManager::ProxyDictionary dictionary = proxies->gProxyDict();
    request.proxies = dictionary ? *dictionary : os::HttpProxySettings{};
  }
  m_request = std::move(request);
  m_streamOpen = true;
  if (!m_stream.open(m_request)) {
    handleError(m_stream.failure());
    return false;
  }
  // A cancel that came while the request was being made was forgotten by the open: it still ends this request.
  if (m_cancelled) m_stream.cancel();
  return true;
}

HttpCommunicator::Head HttpCommunicator::awaitHead(os::Clock::TimePoint deadline) {
  while (!m_stream.head()) {
    const os::HttpProgress progress = m_stream.wait(deadline);
    if (progress == os::HttpProgress::TimedOut) return Head::NotYet;
    if ((progress == os::HttpProgress::Data || progress == os::HttpProgress::End) && m_stream.head()) break;
    if (progress != os::HttpProgress::Cancelled) handleError(m_stream.failure());
    return Head::Failed;
  }
  return Head::Ready;
}

bool HttpCommunicator::getRemoteFileSize(std::uint64_t& size, os::Clock::TimePoint until) {
  if (!m_initialised) {
    setCurrentError(ERROR_NOT_INITIALISED, 0, "");
    return false;
  }
  std::string url = getUrl();
  if (!m_preferences->headCallPath.empty()) {
    url = getUrlNativeString(m_preferences->serverHost, m_preferences->headCallPath, true);
    ruskLog()->debug("setting head call url as %s", url.c_str());
  }
  const std::vector<HTTPHeader> headers = customHeaders();
  sendRequest(url, "HEAD", true, &headers);
  const Head head = awaitHead(std::min(until, os::Clock::after(kHeadTimeout)));
  if (head == Head::NotYet) handleErrorDomainPosixError(os::HttpErrorCode::kTimedOut);
  if (head != Head::Ready) return false;
  checkAuthFailAndRetry();
  if (!parseHeadersAndSaveCookies()) return false;
  std::string length;
  getResponseHeader("Content-Length", length);
  size = leadingNumber(length);
  return true;
}

bool HttpCommunicator::createAndSendRequest(const std::string& path) {
  const std::vector<HTTPHeader> headers = customHeaders();
  sendRequest(getUrlNativeString(m_preferences->serverHost, path, true), "HEAD", true, &headers);
  const Head head = awaitHead(os::Clock::after(kHeadTimeout));
  if (head == Head::NotYet) handleErrorDomainPosixError(os::HttpErrorCode::kTimedOut);
  if (head != Head::Ready || !checkAuthFailAndRetry()) return false;
  // An error status stays in the current error packet; the caller looks there.
  parseHeadersAndSaveCookies();
  return m_responseHeaders.has_value();
}

bool HttpCommunicator::setCookieFromURL(const std::string& server, const std::string& path) {
  sendRequest(getUrlNativeString(server, path, false), "HEAD", true, nullptr);
  const Head head = awaitHead(os::Clock::after(kHeadTimeout));
  if (head == Head::NotYet) handleErrorDomainPosixError(os::HttpErrorCode::kTimedOut);
  if (head != Head::Ready || !checkAuthFailAndRetry()) return false;
  parseHeadersAndSaveCookies();
  return m_responseHeaders.has_value();
}

bool HttpCommunicator::getResponseHeader(const std::string& name, std::string& value) const {
  value.clear();
  if (!m_responseHeaders) {
    ruskLog()->debug("Response Header found Empty in Dictionary");
    return true;
  }
  if (const std::string* found = m_responseHeaders->find(name)) value = *found;
  return true;
}

HTTPHeader HttpCommunicator::getRangeHeader(std::uint64_t from, std::uint64_t to) {
  HTTPHeader header;
  header.setHeaderName("Range");
  header.setHeaderValue("bytes=" + std::to_string(from) + "-" + std::to_string(to));
  return header;
}

bool HttpCommunicator::initHttpDownload(std::uint64_t from, std::uint64_t to) {
  m_reading = false;
  if (!m_initialised) {
    setCurrentError(ERROR_NOT_INITIALISED, 0, "");
    return false;
  }
  if (m_downloadInProgress) return true;
  std::vector<HTTPHeader> headers{getRangeHeader(from, to)};
  const std::vector<HTTPHeader> custom = customHeaders();
  headers.insert(headers.end(), custom.begin(), custom.end());
  sendRequest(getUrl(), "GET", true, &headers);
  m_range = std::pair{from, to};
  m_downloadInProgress = true;
  return true;
}

bool HttpCommunicator::initIndefiniteHttpDownload() {
  if (!m_initialised) {
    setCurrentError(ERROR_NOT_INITIALISED, 0, "");
    return false;
  }
  if (m_downloadInProgress) return true;
  const std::vector<HTTPHeader> headers = customHeaders();
  sendRequest(getUrl(), "GET", true, &headers);
  ruskLog()->debug("Stream status %d", m_streamOpen ? 1 : 0);
  m_downloadInProgress = true;
  return true;
}

bool HttpCommunicator::takeArrived() {
  std::string arrived = m_stream.read();
  m_received += arrived.size();
  if (m_pendingOffset == m_pending.size()) {
    m_pending = std::move(arrived);
    m_pendingOffset = 0;
  } else {
    m_pending += arrived;
  }
  if (m_range && m_checkRange && m_received > m_range->second - m_range->first + 1) {
    setCurrentError(ERROR_HTTP_CONNECTION_ERR, m_statusCode, "The answer holds more than the range asked.");
    return false;
  }
  return true;
}

bool HttpCommunicator::checkRangeAnswer() {
  if (!m_range || !m_checkRange) return true;
  const auto [from, to] = *m_range;
  std::string length;
  getResponseHeader("Content-Length", length);
  bool matches = false;
  if (m_statusCode == 206) {
    std::string range;
    getResponseHeader("Content-Range", range);
    const std::string asked = "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/";
    matches = range.rfind(asked, 0) == 0;
    const std::string total = matches ? range.substr(asked.size()) : "";
    if (m_expectedTotal != 0 && isAllDigits(total) && leadingNumber(total) != m_expectedTotal) {
      ruskLog()->warn("HttpCommunicator", "The range %llu-%llu comes from a file of %s bytes, not of %llu",
                      static_cast<unsigned long long>(from), static_cast<unsigned long long>(to), total.c_str(),
                      static_cast<unsigned long long>(m_expectedTotal));
      setCurrentError(ERROR_HTTP_FATAL, kFileChanged, "The file has changed on the server.");
      return false;
    }
  } else if (m_statusCode == 200) {
    // A server that ignores ranges sends the whole file, which serves only a range that is the whole file.
    matches = from == 0 && !length.empty() && leadingNumber(length) == to + 1;
  }
  if (!matches) {
    ruskLog()->warn("HttpCommunicator", "The answer (%u) does not hold the range %llu-%llu that was asked",
                    m_statusCode, static_cast<unsigned long long>(from), static_cast<unsigned long long>(to));
    setCurrentError(ERROR_HTTP_CONNECTION_ERR, m_statusCode, "The server did not answer the range that was asked.");
  }
  return matches;
}

bool HttpCommunicator::awaitBody() {
  const os::Clock::TimePoint deadline = os::Clock::after(kReadSlice * kReadSlices);
  if (!m_headChecked) {
    const Head head = awaitHead(deadline);
    if (head == Head::NotYet) return true;
    if (head == Head::Failed) return false;
    m_headChecked = true;
    // A resend that failed has recorded why and left no stream to read.
    if (!checkAuthFailAndRetry()) return false;
    if (!parseHeadersAndSaveCookies() || !checkRangeAnswer()) return false;
  }
  for (int slice = 0; slice < kReadSlices; ++slice) {
    const os::HttpProgress progress = m_stream.wait(std::min(deadline, os::Clock::after(kReadSlice)));
    if (progress == os::HttpProgress::TimedOut) continue;
    if (progress == os::HttpProgress::Data) return takeArrived();
    if (progress == os::HttpProgress::End) {
      if (!takeArrived()) return false;
      m_ended = true;
      if (m_range && m_checkRange && m_received != m_range->second - m_range->first + 1) {
        setCurrentError(ERROR_HTTP_CONNECTION_ERR, os::HttpErrorCode::kConnectionDropped,
                        "The answer ended before the range asked was complete.");
        return false;
      }
      return true;
    }
    if (progress != os::HttpProgress::Cancelled) handleError(m_stream.failure());
    return false;
  }
  return true;
}

RuskHttpReadResult HttpCommunicator::downloadRemainingData(unsigned char* buffer, std::size_t& bytesRead, bool,
                                                           std::size_t size) {
  bytesRead = 0;
  if (m_cancelled || !m_streamOpen) return HTTP_READ_FAILED;
  if (!m_initialised) {
    setCurrentError(ERROR_NOT_INITIALISED, 0, "");
    return HTTP_NOT_INITIALISED;
  }
  m_reading = true;
  struct Leave {
    std::atomic<bool>& reading;
    ~Leave() { reading = false; }
  } leave{m_reading};
  // A cancel that came before `reading` was set is seen here; one that comes later waits for this read.
  if (m_cancelled) return HTTP_READ_FAILED;
  if (m_pendingOffset == m_pending.size() && !m_ended && !awaitBody()) {
    ruskLog()->debug("downloadRemainingData: StreamError %d, bytesRead %zu, myErr.error %d, myErr.domain %lld",
                     static_cast<int>(m_currentError.type), bytesRead, m_stream.failure().code,
                     static_cast<long long>(m_stream.failure().domain));
    return HTTP_READ_FAILED;
  }
  if (m_cancelled) return HTTP_READ_FAILED;
  const std::size_t count = std::min(size, m_pending.size() - m_pendingOffset);
  if (count > 0) std::memcpy(buffer, m_pending.data() + m_pendingOffset, count);
  m_pendingOffset += count;
  m_delivered += count;
  bytesRead = count;
  if (m_pendingOffset == m_pending.size()) {
    // Handed out whole: its memory goes back now, not with the next read.
    std::string().swap(m_pending);
    m_pendingOffset = 0;
  }
  if (m_ended && m_pendingOffset == m_pending.size()) {
    m_stream.close();
    m_streamOpen = false;
    return HTTP_READ_COMPLETE;
  }
  return HTTP_MORE_DATA_AVAILABLE;
}

RuskHttpReadResult HttpCommunicator::downloadRemainingDataWithSize(unsigned char* buffer, std::size_t& bytesRead,
                                                                   bool flag, std::size_t size, std::size_t) {
  return downloadRemainingData(buffer, bytesRead, flag, size);
}

bool HttpCommunicator::checkByteRangeAcceptanceByServer(std::uint64_t fileSize, bool forceHead) {
  if (forceHead || !m_streamOpen) {
    ruskLog()->debug("Inside checkByteRangeAcceptanceByServer. Again making HEAD call");
    const std::string& path =
        m_preferences->headCallPath.empty() ? m_preferences->serverPath : m_preferences->headCallPath;
    if (!createAndSendRequest(path)) {
      ruskLog()->debug("Inside checkByteRangeAcceptanceByServer. Unable to send HEAD request again.");
      return false;
    }
  }
  std::string acceptRanges;
  getResponseHeader("Accept-Ranges", acceptRanges);
  ruskLog()->debug(
      "Header Field for Accept-Ranges is %s But skipping it as it can be wrong if the Firewall/Proxy is there in "
      "network",
      acceptRanges.c_str());
  if (fileSize < 2) {
    ruskLog()->debug("Inside checkByteRangeAcceptanceByServer. File size is 1byte. Assuming byte range is supported");
    return true;
  }
  const os::Clock::TimePoint started = os::Clock::now();
  RuskErrorHandler probeErrors;
  m_checkRange = false;
  struct Restore {
    bool& flag;
    ~Restore() { flag = true; }
  } restore{m_checkRange};
  for (int attempts = 0;; ++attempts) {
    // Each attempt is a request of its own: the one before failed, and its stream has nothing more to give.
    m_downloadInProgress = false;
    const bool sent = initHttpDownload(fileSize - 2, fileSize - 1);
    ruskLog()->debug("Inside checkByteRangeAcceptanceByServer. initHttpDownload answered %d", sent ? 1 : 0);
    unsigned char byte = 0;
    std::size_t count = 0;
    RuskHttpReadResult result = downloadRemainingData(&byte, count, false, 1);
    const os::Clock::TimePoint firstRead = os::Clock::now();
    while (result == HTTP_MORE_DATA_AVAILABLE && count == 0) {
      if (os::Clock::now() - firstRead >= kProbeReadLimit || !os::Clock::sleep(kProbePoll)) {
        ruskLog()->debug("Inside checkByteRangeAcceptanceByServer. Two byte call timed-out. Breaking from the loop.");
        ruskLog()->debug(
            "Inside checkByteRangeAcceptanceByServer. Two byte call failed to succeed. Falling back to single stream.");
        return false;
      }
      result = downloadRemainingData(&byte, count, false, 1);
    }
    if (result != HTTP_READ_FAILED && result != HTTP_NOT_INITIALISED) break;
    ruskLog()->debug("Inside checkByteRangeAcceptanceByServer. Error: %d", static_cast<int>(result));
    const ErrorAction action = probeErrors.processErrorPacket(m_currentError);
    if (action != ErrorActions::RETRY_NOW) {
      ruskLog()->debug("Unknown error occurred in 2byte call. Breaking from loop");
      ruskLog()->debug(
          "TInside checkByteRangeAcceptanceByServer. Error in two-byte call. Falling back to single stream.");
      return false;
    }
    ruskLog()->debug(
        "Byte-Range Call: some intermittent error while fetching remote file size. Retrying now. Error code is %llu "
        "and error type is %d",
        static_cast<unsigned long long>(m_currentError.platformCode), static_cast<int>(m_currentError.type));
    os::Clock::sleep(100ms);
    if (attempts == kProbeAttempts - 1 || os::Clock::now() - started >= kProbeTimeLimit) {
      ruskLog()->debug(
          "Byte-Range Call: Retry Count: %d reached for byte and total time taken in seconds is %lld", attempts + 1,
          static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(os::Clock::now() - started).count()));
      ruskLog()->debug(
          "TInside checkByteRangeAcceptanceByServer. Error in two-byte call. Falling back to single stream.");
      return false;
    }
  }
  std::string length;
  getResponseHeader("Content-Length", length);
  const std::string status = std::to_string(m_statusCode);
  if (status == "206" && length == "2") return true;
  ruskLog()->debug(
      "Status Code: %s and Content-Length: %s does not match the criteria of byte range acceptance by "
      "server",
      status.c_str(), length.c_str());
  return false;
}

bool HttpCommunicator::parseHeadersAndSaveCookies() {
  if (!m_streamOpen) {
    ruskLog()->debug("parseHeadersAndSaveCookies : no valid stream available");
    return false;
  }
  const auto& head = m_stream.head();
  if (!head) {
    handleError(m_stream.failure());
    return false;
  }
  m_responseHeaders = *head;
  m_statusCode = static_cast<std::uint32_t>(head->status);
  // The cookies that the answer set are in the process's jar already.
  return !checkForHttpResponseErrors(m_statusCode);
}

std::string HttpCommunicator::getCookies() const {
  std::string cookies;
  for (const os::HttpCookie& cookie : os::httpCookiesFor(getUrl())) cookies += cookie.name + "=" + cookie.value + ";";
  return cookies;
}

bool HttpCommunicator::markCancelled() {
  if (m_cancelled) return false;
  m_initialised = false;
  m_downloadInProgress = false;
  m_cancelled = true;
  m_stream.cancel();
  return true;
}

void HttpCommunicator::interruptCurrentDownload() {
  const std::lock_guard lock(m_lock);
  markCancelled();
}

bool HttpCommunicator::cancelCurrentDownload() {
  const std::lock_guard lock(m_lock);
  if (!markCancelled()) return true;
  const os::StopScope shielded;
  int polls = 0;
  while (m_reading && polls++ < kCancelPolls) os::Clock::sleep(kCancelPoll);
  if (m_reading)
    ruskLog()->fatal("HttpCommunicator", "Someone is waiting on streams and still blocked. Fatal Condition");
  // The stream itself is closed by the driving thread's next request: it may be between reads right now.
  return true;
}

bool HttpCommunicator::getCurrentHTTPStatusCode(std::string& out) const {
  out = std::to_string(m_statusCode);
  return true;
}
