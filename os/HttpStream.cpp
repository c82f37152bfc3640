#include "os/HttpStream.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "os/HostNames.h"
#include "os/Immortal.h"
#include "os/Owned.h"
#include "os/Settings.h"
#include "os/Stop.h"

namespace os {
namespace {

/// The host part of a URL; "" when it does not parse.
std::string hostOf(const std::string& url) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  char* host = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return "";
  }
  std::string name(host);
  curl_free(host);
  return name;
}

using Easy = Owned<CURL, curl_easy_cleanup>;
using Multi = Owned<CURLM, curl_multi_cleanup>;
using HeaderList = Owned<curl_slist, curl_slist_free_all>;

constexpr long kMaxRedirects = 20;
constexpr long kReadSize = 512 * 1024;
constexpr const char* kWebProtocols = "http,https";

/// Initialises libcurl once, and holds the process's cookie jar, which every stream that uses cookies shares.
class CurlProcess {
public:
  CurlProcess() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CurlProcess::lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CurlProcess::unlock);
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }

  CURLSH* share() const { return m_share; }

private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlProcess*>(self)->mutexFor(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlProcess*>(self)->mutexFor(data).unlock();
  }

  std::mutex& mutexFor(curl_lock_data data) { return m_mutexes[static_cast<size_t>(data) % m_mutexes.size()]; }

  CURLSH* m_share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> m_mutexes;  // one for each kind of shared data
};

CurlProcess& curlProcess() {
  static Immortal<CurlProcess> instance;
  return *instance;
}

std::string environment(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (const char* value = ::secure_getenv(name); value && *value) return value;
  }
  return {};
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

unsigned long authBits(HttpAuthScheme scheme) {
  switch (scheme) {
    case HttpAuthScheme::Basic: return CURLAUTH_BASIC;
    case HttpAuthScheme::Digest: return CURLAUTH_DIGEST;
    case HttpAuthScheme::Ntlm: return CURLAUTH_NTLM;
    case HttpAuthScheme::Negotiate: return CURLAUTH_NEGOTIATE;
  }
  return CURLAUTH_BASIC;
}

std::string userFor(const HttpCredentials& credentials) {
  if (credentials.scheme == HttpAuthScheme::Ntlm && !credentials.domain.empty()) {
    return credentials.domain + '\\' + credentials.user;
  }
  return credentials.user;
}

// Errno values of this system, as the numbers that our callers compare.
struct ErrnoCode {
  int error;
  std::int32_t code;
};
constexpr ErrnoCode kErrnoCodes[] = {
    {ECONNREFUSED, HttpErrorCode::kConnectionRefused}, {ETIMEDOUT, HttpErrorCode::kTimedOut},
    {ECONNRESET, HttpErrorCode::kConnectionDropped},   {EPIPE, HttpErrorCode::kConnectionDropped},
    {ENETRESET, HttpErrorCode::kConnectionDropped},    {ECONNABORTED, HttpErrorCode::kConnectionDropped},
    {ENETDOWN, HttpErrorCode::kNetworkDown},           {ENETUNREACH, HttpErrorCode::kNetworkUnreachable},
    {EHOSTUNREACH, HttpErrorCode::kHostUnreachable},   {ENOMEM, HttpErrorCode::kNoMemory},
};

std::int32_t posixCode(long error, std::int32_t otherwise) {
  const auto* known = std::ranges::find(kErrnoCodes, static_cast<int>(error), &ErrnoCode::error);
  return known == std::end(kErrnoCodes) ? otherwise : known->code;
}

// Certificate verification results of the TLS library (X509_V_ERR_*), as our callers' codes.
std::int32_t certificateCode(long verifyResult) {
  switch (verifyResult) {
    case 10: return HttpErrorCode::kCertificateExpired;      // certificate has expired
    case 18:                                                 // self-signed leaf
    case 19:                                                 // self-signed certificate in the chain
    case 20: return HttpErrorCode::kUnknownRootCertificate;  // issuer not found locally
    case 2: return HttpErrorCode::kNoRootCertificate;        // issuer certificate missing
    case 62: return HttpErrorCode::kHostNameMismatch;        // host name mismatch
    case 0: return HttpErrorCode::kHostNameMismatch;         // the chain was good, so the name was not
    default: return HttpErrorCode::kCertificateInvalid;
  }
}

}  // namespace

/// The libcurl handles of one stream and the state of its present request. Only the waiting thread touches it.
struct HttpStream::Transfer {
  Multi multi{curl_multi_init()};
  Easy easy;
  HeaderList headers;
  std::string url;
  std::string body;
  bool attached = false;

  // The present request.
  std::optional<HttpResponseHead> head;  // the response's own head, once it is known to be the last one
  HttpResponseHead reading;              // the head being read, or the last one read
  bool headComplete = false;             // `reading` is complete, and no informational answer
  bool answered = false;                 // a byte of an answer arrived
  std::string received;
  bool done = false;
  CURLcode result = CURLE_OK;
  HttpFailure failure;
  char errorText[CURL_ERROR_SIZE] = {};
  std::function<bool(const std::string&)> redirectAllowed;  // set only while redirects are followed
  bool redirectRefused = false;
  bool bodyWithoutHead = false;
  std::optional<std::size_t> bodyLimit;
  std::size_t bodyBytes = 0;  // of the response, read or not
  bool tooLarge = false;

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    // A short count ends the transfer.
    return static_cast<Transfer*>(self)->addHeaderLine({data, size * count}) ? size * count : 0;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    transfer.answered = true;
    if (!transfer.headComplete) {
      // Only a switch of protocols, which no request asks for, sends bytes after an informational head.
      transfer.bodyWithoutHead = true;
      return 0;
    }
    transfer.publishHead();
    const size_t bytes = size * count;
    if (transfer.bodyLimit && bytes > *transfer.bodyLimit - transfer.bodyBytes) {
      transfer.tooLarge = true;
      return 0;
    }
    transfer.bodyBytes += bytes;
    transfer.received.append(data, bytes);
    return bytes;
  }

  /// False ends the transfer.
  bool addHeaderLine(std::string_view line) {
    answered = true;
    if (startsWithNoCase(line, "HTTP/")) {
      // Every response starts afresh: informational ones, redirects and challenges that libcurl answers itself.
      reading = {};
      headComplete = false;
      const auto blank = line.find(' ');
      if (blank != std::string_view::npos)
        reading.status = std::strtol(std::string(line.substr(blank + 1)).c_str(), nullptr, 10);
      return true;
    }
    // After a complete final head only the trailer fields of a chunked body come, and they belong to no head.
    if (headComplete) return true;
    if (trim(line).empty()) {
      headComplete = reading.status >= 200;
      return redirectPermitted();
    }
    if ((line.front() == ' ' || line.front() == '\t') && !reading.headers.empty()) {
      // A folded line goes on with the field before it.
      std::string& value = reading.headers.back().value;
      if (const std::string more = trim(line); !more.empty()) value += value.empty() ? more : ' ' + more;
      return true;
    }
    // libcurl refuses a line without a colon itself.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    reading.headers.push_back({canonicalHeaderName(trim(line.substr(0, colon))), trim(line.substr(colon + 1))});
    return true;
  }

  /// Only a complete head followed by body bytes, or by the end of the exchange, is the response's own: another
  /// answer may still follow an earlier one.
  void publishHead() {
    if (headComplete && !head) head = reading;
  }

  /// Whether libcurl may follow the complete head: only a redirect that the request allows, judged by the absolute
  /// URL that libcurl would go to.
  bool redirectPermitted() {
    // libcurl follows the Location of any 3xx answer, not only of the usual redirect codes.
    if (!redirectAllowed || reading.status < 300 || reading.status > 399) return true;
    const std::string* location = reading.find("Location");
    if (!location) return true;
    char* current = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &current);
    const Owned<CURLU, curl_url_cleanup> target(curl_url());
    char* absolute = nullptr;
    if (target && current && curl_url_set(target.get(), CURLUPART_URL, current, 0) == CURLUE_OK &&
        curl_url_set(target.get(), CURLUPART_URL, location->c_str(), 0) == CURLUE_OK &&
        curl_url_get(target.get(), CURLUPART_URL, &absolute, 0) == CURLUE_OK) {
      const Owned<char, curl_free> owner(absolute);
      if (redirectAllowed(absolute)) return true;
    }
    redirectRefused = true;
    return false;
  }

  void detach() {
    if (attached) curl_multi_remove_handle(multi.get(), easy.get());
    attached = false;
  }

  /// Reads the outcome once libcurl is done with the request.
  void collect() {
    CURLMsg* message = nullptr;
    int left = 0;
    while ((message = curl_multi_info_read(multi.get(), &left))) {
      if (message->msg != CURLMSG_DONE) continue;
      done = true;
      result = message->data.result;
    }
    if (!done) return;
    detach();
    publishHead();
    long connectCode = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (result != CURLE_OK && connectCode >= 300 && head && head->status == connectCode) {
      // The proxy refused the tunnel: its answer is the response.
      result = CURLE_OK;
    }
    if (result != CURLE_OK) {
      failure = classify();
    } else if (!head) {
      // libcurl takes a connection closed within the head, before any length was given, for the end of the answer.
      failure = {HttpErrorDomain::Http, HttpErrorCode::kConnectionLost, "the answer broke off within its head"};
    }
  }

  HttpFailure classify() const {
    if (redirectRefused) {
      return {HttpErrorDomain::Http, HttpErrorCode::kRedirectionLoop, "a redirect that the request does not allow"};
    }
    if (bodyWithoutHead) return {HttpErrorDomain::Http, HttpErrorCode::kParseFailure, "body bytes came without a head"};
    if (tooLarge) return {HttpErrorDomain::Http, HttpErrorCode::kResponseTooLarge, "the answer is larger than allowed"};
    const auto with = [this](HttpErrorDomain domain, std::int32_t code) {
      return HttpFailure{domain, code, errorText[0] ? errorText : curl_easy_strerror(result)};
    };
    long osError = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osError);
    switch (result) {
      case CURLE_COULDNT_RESOLVE_HOST: return with(HttpErrorDomain::NameResolution, HttpErrorCode::kHostNotFound);
      case CURLE_COULDNT_RESOLVE_PROXY: return with(HttpErrorDomain::Http, HttpErrorCode::kProxyUnreachable);
      case CURLE_COULDNT_CONNECT:
        return with(HttpErrorDomain::Posix, posixCode(osError, HttpErrorCode::kConnectionRefused));
      case CURLE_OPERATION_TIMEDOUT: return with(HttpErrorDomain::Posix, HttpErrorCode::kTimedOut);
      case CURLE_GOT_NOTHING: return with(HttpErrorDomain::Http, HttpErrorCode::kConnectionLost);
      case CURLE_PARTIAL_FILE: return with(HttpErrorDomain::Posix, HttpErrorCode::kConnectionDropped);
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR: return with(HttpErrorDomain::Posix, posixCode(osError, HttpErrorCode::kConnectionDropped));
      case CURLE_OUT_OF_MEMORY: return with(HttpErrorDomain::Posix, HttpErrorCode::kNoMemory);
      case CURLE_URL_MALFORMAT:
      case CURLE_UNSUPPORTED_PROTOCOL: return with(HttpErrorDomain::Http, HttpErrorCode::kBadUrl);
      case CURLE_TOO_MANY_REDIRECTS: return with(HttpErrorDomain::Http, HttpErrorCode::kRedirectionLoop);
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_BAD_CONTENT_ENCODING: return with(HttpErrorDomain::Http, HttpErrorCode::kParseFailure);
      case CURLE_PEER_FAILED_VERIFICATION: {
        long verifyResult = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        return with(HttpErrorDomain::Tls, certificateCode(verifyResult));
      }
      case CURLE_SSL_CACERT_BADFILE: return with(HttpErrorDomain::Tls, HttpErrorCode::kNoRootCertificate);
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_ISSUER_ERROR: return with(HttpErrorDomain::Tls, HttpErrorCode::kHandshakeFailed);
      default: return with(HttpErrorDomain::Posix, HttpErrorCode::kInputOutput);
    }
  }
};

std::string canonicalHeaderName(std::string_view name) {
  std::string canonical(name);
  bool wordStart = true;
  for (char& c : canonical) {
    const auto byte = static_cast<unsigned char>(c);
    c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
    wordStart = c == '-';
  }
  return canonical;
}

std::string encodeInvalidUrlBytes(std::string_view url) {
  static constexpr std::string_view kAllowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=%";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(url.size());
  for (const char c : url) {
    if (kAllowed.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      encoded += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return encoded;
}

const std::string* HttpResponseHead::find(std::string_view name) const {
  const std::string wanted = canonicalHeaderName(name);
  const auto found = std::ranges::find(headers, wanted, &HttpHeader::name);
  return found == headers.end() ? nullptr : &found->value;
}

HttpStream::HttpStream() : m_transfer(std::make_unique<Transfer>()) {
  curlProcess();
}

HttpStream::~HttpStream() {
  m_transfer->detach();
}

bool HttpStream::open(const HttpStreamRequest& request) {
  close();
  m_cancelled = false;
  Transfer& t = *m_transfer;
  t.head.reset();
  t.reading = {};
  t.headComplete = t.answered = t.done = false;
  t.received.clear();
  t.result = CURLE_OK;
  t.failure = {};
  t.errorText[0] = '\0';
  t.redirectAllowed = request.followRedirects ? request.redirectAllowed : nullptr;
  t.redirectRefused = false;
  t.bodyWithoutHead = false;
  t.bodyLimit = request.maxBodyBytes;
  t.bodyBytes = 0;
  t.tooLarge = false;
  // A fresh handle for each request; the connections stay with the multi handle.
  t.easy.reset(curl_easy_init());
  if (!t.multi || !t.easy) {
    t.failure = {HttpErrorDomain::Posix, HttpErrorCode::kNoMemory, "cannot create a transfer"};
    return false;
  }

  CURL* easy = t.easy.get();
  t.url = encodeInvalidUrlBytes(request.url);
  curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorText);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kWebProtocols);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  // Large reads: a reader that waits between reads gets what has arrived in few pieces.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReadSize);

  // Always verified; bodies are handed over as they came, compressed or not.
  const auto settings = os::settings();
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (!settings->caFile.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, settings->caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, settings->caFile.c_str());
  }

  const HttpProxySettings proxy = request.proxies ? *request.proxies : systemHttpProxy();
  const bool secure = startsWithNoCase(t.url, "https:");
  const std::string& proxyUrl = secure ? proxy.https : proxy.http;
  if (proxyUrl.empty() && neverResolves(hostOf(t.url))) {
    // Fails as a lookup would, without asking the network.
    t.result = CURLE_COULDNT_RESOLVE_HOST;
    t.failure = t.classify();
    t.done = true;
    return true;
  }
  curl_easy_setopt(easy, CURLOPT_PROXY, proxyUrl.c_str());  // "" is none, not $http_proxy
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.exceptions.c_str());
  if (const auto& credentials = request.proxyCredentials) {
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, authBits(credentials->scheme));
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, userFor(*credentials).c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, credentials->password.c_str());
  }
  if (const auto& credentials = request.serverCredentials) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, authBits(credentials->scheme));
    curl_easy_setopt(easy, CURLOPT_USERNAME, userFor(*credentials).c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, credentials->password.c_str());
  }

  if (request.followRedirects) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
  }
  if (request.useCookies) {
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // starts the cookie engine, on the shared jar
    curl_easy_setopt(easy, CURLOPT_SHARE, curlProcess().share());
  }

  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || request.body) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    t.body = *request.body;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
  }

  t.headers.reset(curl_slist_append(nullptr, "Expect:"));  // no pause before a large body
  for (const auto& [name, value] : request.headers) {
    // "Name;" is how an empty value is sent.
    const std::string line = value.empty() ? name + ';' : name + ": " + value;
    if (curl_slist* longer = curl_slist_append(t.headers.get(), line.c_str())) {
      (void)t.headers.release();
      t.headers.reset(longer);
    }
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers.get());

  if (curl_multi_add_handle(t.multi.get(), easy) != CURLM_OK) {
    t.failure = {HttpErrorDomain::Posix, HttpErrorCode::kInputOutput, "cannot start the transfer"};
    return false;
  }
  t.attached = true;
  // A URL that cannot be parsed fails at once. A redirect to one fails later, like any other answer: on loopback the
  // whole exchange may already be over here, and the caller must still see it through wait.
  int running = 0;
  curl_multi_perform(t.multi.get(), &running);
  t.collect();
  if (t.done && t.failure && t.failure.code == HttpErrorCode::kBadUrl && !t.answered) return false;
  return true;
}

HttpProgress HttpStream::wait(Clock::TimePoint deadline) {
  Transfer& t = *m_transfer;
  const Wakeup wakeup([this] { curl_multi_wakeup(m_transfer->multi.get()); });
  while (true) {
    if (m_cancelled || stopRequested()) {
      t.detach();
      return HttpProgress::Cancelled;
    }
    if (!t.done && t.attached) {
      int running = 0;
      curl_multi_perform(t.multi.get(), &running);
      t.collect();
    }
    if (t.done || !t.attached) return t.failure ? HttpProgress::Failed : HttpProgress::End;
    if (!t.received.empty()) return HttpProgress::Data;

    const auto left = Clock::realTimeUntil(deadline);
    if (left == 0ms) return HttpProgress::TimedOut;
    long curlTimeout = -1;
    curl_multi_timeout(t.multi.get(), &curlTimeout);
    long pollFor = static_cast<long>(left.count());
    if (curlTimeout >= 0) pollFor = std::min(pollFor, std::max(curlTimeout, 1L));
    curl_multi_poll(t.multi.get(), nullptr, 0, static_cast<int>(pollFor), nullptr);
  }
}

HttpProgress HttpStream::finish(Clock::TimePoint deadline) {
  std::string body;
  HttpProgress progress = HttpProgress::Data;
  while ((progress = wait(deadline)) == HttpProgress::Data) body += read();
  body += read();
  m_transfer->received = std::move(body);
  return progress;
}

std::string HttpStream::read() {
  return std::exchange(m_transfer->received, {});
}

const std::optional<HttpResponseHead>& HttpStream::head() const {
  return m_transfer->head;
}

const HttpFailure& HttpStream::failure() const {
  return m_transfer->failure;
}

bool HttpStream::connecting() const {
  return !m_transfer->answered;
}

void HttpStream::cancel() {
  m_cancelled = true;
  curl_multi_wakeup(m_transfer->multi.get());
}

void HttpStream::close() {
  m_transfer->detach();
}

HttpProxySettings systemHttpProxy() {
  const auto settings = os::settings();
  HttpProxySettings proxy;
  proxy.http = settings->httpProxy ? *settings->httpProxy : environment({"http_proxy", "all_proxy", "ALL_PROXY"});
  proxy.https = settings->httpsProxy ? *settings->httpsProxy
                                     : environment({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  proxy.exceptions = settings->noProxy ? *settings->noProxy : environment({"no_proxy", "NO_PROXY"});
  return proxy;
}

std::vector<HttpCookie> httpCookiesFor(std::string_view url) {
  const Easy easy(curl_easy_init());
  Owned<CURLU, curl_url_cleanup> parts(curl_url());
  if (!easy || !parts) return {};
  const std::string text(url);
  if (curl_url_set(parts.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  char* hostText = nullptr;
  char* pathText = nullptr;
  char* schemeText = nullptr;
  curl_url_get(parts.get(), CURLUPART_HOST, &hostText, 0);
  curl_url_get(parts.get(), CURLUPART_PATH, &pathText, 0);
  curl_url_get(parts.get(), CURLUPART_SCHEME, &schemeText, 0);
  const Owned<char, curl_free> hostOwner(hostText), pathOwner(pathText), schemeOwner(schemeText);
  const std::string host = hostText ? hostText : "";
  const std::string path = pathText ? pathText : "/";
  const bool secure = schemeText && std::string_view(schemeText) == "https";

  curl_easy_setopt(easy.get(), CURLOPT_SHARE, curlProcess().share());
  curl_slist* list = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &list);
  const HeaderList owner(list);

  std::vector<HttpCookie> cookies;
  for (const curl_slist* item = list; item; item = item->next) {
    // domain, tail match, path, secure, expiry, name, value: one line of the jar, separated by tabs.
    std::vector<std::string_view> fields;
    std::string_view line(item->data);
    for (size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1)) {
      fields.push_back(line.substr(0, tab));
    }
    fields.push_back(line);
    if (fields.size() < 7) continue;
    std::string_view domain = fields[0];
    if (domain.starts_with("#HttpOnly_")) domain.remove_prefix(10);
    if (domain.starts_with('.')) domain.remove_prefix(1);
    const bool tailMatch = fields[1] == "TRUE";
    const bool domainMatches = host == domain || (tailMatch && host.size() > domain.size() && host.ends_with(domain) &&
                                                  host[host.size() - domain.size() - 1] == '.');
    const std::string_view cookiePath = fields[2];
    const bool pathMatches =
        path.starts_with(cookiePath) &&
        (path.size() == cookiePath.size() || cookiePath.ends_with('/') || path[cookiePath.size()] == '/');
    if (domainMatches && pathMatches && (secure || fields[3] != "TRUE")) {
      cookies.push_back({std::string(fields[5]), std::string(fields[6])});
    }
  }
  return cookies;
}

}  // namespace os
