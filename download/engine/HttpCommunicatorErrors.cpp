/*
 * Turns failures of an HTTP request into the current error packet and answers a proxy's 407 by
 * sending the request again with credentials. HTTP statuses and stream failures enter through
 * separate mappings, and both end in setCurrentError, which may still change the class according
 * to the response's Retry-After header. The proxy part reads the stream's head, so it needs an
 * answer whose head has arrived. It works on the request and stream state that the rest of the
 * class uses: a resend replaces the stream's answer, and the credentials stay in the stored
 * request.
 */
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "download/engine/HttpCommunicator.h"
#include "download/engine/RuskPreference.h"
#include "download/engine/ruskLogger.h"
#include "os/Clock.h"
#include "os/FileContents.h"

namespace {

constexpr auto kConnectionLostPause = 700ms;
// Counted afresh for each resend, so two slow ones can hold the driving thread for about 120 s in
// all.
constexpr auto kResentHeadTimeout = 60s;

struct HttpDomainError {
  std::int32_t code;
  InternalErrorTypes type;
  const char* message;
};
// Maps stream codes of the Http domain, not HTTP statuses. Several codes may share one packet
// class and differ in the message alone, as the three authentication rows do. A code without a row
// becomes ERROR_HTTP_UNKNOWN in handleHttpError.
constexpr HttpDomainError kHttpDomainErrors[] = {
    {os::HttpErrorCode::kConnectionLost, ERROR_HTTP_CONNECTION_ERR, "Connection Dropped"},
    {os::HttpErrorCode::kBadUrl, ERROR_HTTP_NOT_FOUND, "Could not retreive url for request/response."},
    {os::HttpErrorCode::kRedirectionLoop, ERROR_HTTP_REDIRECTION_LOOP, "A loop was detected during redirection."},
    {os::HttpErrorCode::kParseFailure, ERROR_HTTP_PARSE_FAILURE, "Could not parse the request/response."},
    {-1000, ERROR_HTTP_AUTH_FAILED, "The type of authentication to be applied to a request is not supported."},
    {-1001, ERROR_HTTP_AUTH_FAILED, "The username was in a format not suitable for applying to the request."},
    {-1002, ERROR_HTTP_AUTH_FAILED, "The password was in a format not suitable for applying to the request."},
    {os::HttpErrorCode::kProxyUnreachable, ERROR_HTTP_SERVER_UNREACHABLE, "http 2094 error (http proxy may be set)"},
};

/// The texts of the codes that the stream layer reports in the POSIX domain. They are the numbers of the platform
/// we answer to, so this system's strerror would name other errors.
struct PosixErrorText {
  std::int32_t code;
  const char* text;
};
constexpr PosixErrorText kPosixErrorTexts[] = {
    {os::HttpErrorCode::kInputOutput, "Input/output error"},
    {os::HttpErrorCode::kNoMemory, "Cannot allocate memory"},
    {os::HttpErrorCode::kNetworkDown, "Network is down"},
    {os::HttpErrorCode::kNetworkUnreachable, "Network is unreachable"},
    {os::HttpErrorCode::kConnectionDropped, "Network dropped connection on reset"},
    {os::HttpErrorCode::kConnectionReset, "Connection reset by peer"},
    {os::HttpErrorCode::kTimedOut, "Operation timed out"},
    {os::HttpErrorCode::kConnectionRefused, "Connection refused"},
    {os::HttpErrorCode::kHostUnreachable, "No route to host"},
};

// The text is independent of the packet class: a code without a row gives "Unknown error", while
// handleErrorDomainPosixError still classes it as server unreachable.
const char* posixErrorText(std::int64_t code) {
  for (const PosixErrorText& row : kPosixErrorTexts) {
    if (row.code == code) return row.text;
  }
  return "Unknown error";
}

constexpr const char* kNtlm = "NTLM";
constexpr const char* kDigest = "Digest";

// Compares without regard to case and wants the word to end there: "ntlm" and "NTLM abc" match
// NTLM, "NTLMv2" does not.
bool startsWithWord(const std::string& text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  }
  // The size test comes first, so text[word.size()] is read when the text is longer than the word.
  return text.size() == word.size() || text[word.size()] == ' ';
}

/// The strongest scheme among the proxy's challenges that we answer: "NTLM", "Digest", or "" for Basic. A proxy
/// that asks for more than Basic never gets the password in the clear.
std::string proxySchemeOf(const os::HttpResponseHead& head) {
  bool digest = false;
  for (const os::HttpHeader& header : head.headers) {
    if (header.name != os::canonicalHeaderName("Proxy-Authenticate")) continue;
    // NTLM wins at once wherever it stands, whereas Digest is just remembered, since a later
    // header may still offer NTLM.
    if (startsWithWord(header.value, kNtlm)) return kNtlm;
    digest = digest || startsWithWord(header.value, kDigest);
  }
  return digest ? kDigest : "";
}

const char* domainName(os::HttpErrorDomain domain) {
  switch (domain) {
    case os::HttpErrorDomain::OsStatus: return "kCFStreamErrorDomainMacOSStatus";
    case os::HttpErrorDomain::Tls: return "kCFStreamErrorDomainSSL";
    case os::HttpErrorDomain::SystemConfiguration: return "kCFStreamErrorDomainSystemConfiguration";
    case os::HttpErrorDomain::NetServices: return "kCFStreamErrorDomainNetServices";
    case os::HttpErrorDomain::Mach: return "kCFStreamErrorDomainMach";
    // Null makes handleError log the bare domain number.
    default: return nullptr;
  }
}

}  // namespace

// Returns true when the status is an error, with the packet already filled, and false when the
// answer can be used. The packet is left untouched on false, so it may still hold an earlier
// error.
bool HttpCommunicator::checkForHttpResponseErrors(std::uint32_t status) {
  // 206 is the upper end: 207 is already an error, and so is a redirect such as 302, which falls
  // to the default case and stays fatal.
  if (status == 100 || (status >= 200 && status <= 206) || status == 304) return false;
  const bool single = m_preferences->isSingleStreamFileDownload;
  const bool noRetry = m_preferences->noRetry;
  InternalErrorTypes type = ERROR_HTTP_FATAL;
  switch (status) {
    case 401: type = ERROR_HTTP_AUTH_FAILED; break;
    case 404: type = ERROR_HTTP_NOT_FOUND; break;
    case 407: type = ERROR_HTTP_PROXY_AUTH_REQUIRED; break;
    // noRetry outranks the single-stream setting. A 408 is fatal with noRetry, a back-off for a
    // single stream, and otherwise a time-out. 503 and 504 follow the same order but end as
    // intermittent, while 429 without a single stream is fatal.
    case 408: type = noRetry ? ERROR_HTTP_FATAL : single ? http_backoff_error : http_timeout_error; break;
    case 429: type = single && !noRetry ? http_backoff_error : ERROR_HTTP_FATAL; break;
    case 503:
    case 504: type = noRetry ? ERROR_HTTP_FATAL : single ? http_backoff_error : ERROR_HTTP_INTERMITTENT; break;
    default: ruskLog()->debug("Http error has occured - %u", status);
  }
  ruskLog()->debug("The error has come and the http error code is - %u", status);
  setCurrentError(type, status, "");
  return true;
}

void HttpCommunicator::handleError(const os::HttpFailure& failure) {
  switch (failure.domain) {
    case os::HttpErrorDomain::Http: handleHttpError(failure.code); return;
    case os::HttpErrorDomain::Posix: handleErrorDomainPosixError(failure.code); return;
    case os::HttpErrorDomain::NameResolution: handleNetDBError(failure.code); return;
    default: break;
  }
  if (const char* name = domainName(failure.domain)) {
    ruskLog()->debug("CFReadStreamGetError returned %s (%d, %ld)\n", name, static_cast<int>(failure.domain),
                     static_cast<long>(failure.code));
  } else {
    ruskLog()->debug("CFReadStreamGetError returned (%d, %ld)\n", static_cast<int>(failure.domain),
                     static_cast<long>(failure.code));
  }
  // The stream's own text says more than the thread's errno would.
  setCurrentError(ERROR_HTTP_FATAL, static_cast<std::uint64_t>(static_cast<std::int64_t>(failure.code)),
                  failure.message.empty() ? os::describeError(errno) : failure.message);
}

void HttpCommunicator::handleHttpError(std::int64_t code) {
  const HttpDomainError* row = nullptr;
  for (const HttpDomainError& candidate : kHttpDomainErrors) {
    // Keeping the pointer is fine after the loop because the table has static storage. The scan
    // does not stop at a match, so if a code were listed twice the later row would count.
    if (candidate.code == code) row = &candidate;
  }
  const auto packetCode = static_cast<std::uint64_t>(code);
  if (!row) {
    ruskLog()->debug("Http error has occured - %ld", static_cast<long>(code));
    setCurrentError(ERROR_HTTP_UNKNOWN, packetCode, "An unknown error has occured.");
    return;
  }
  if (code == os::HttpErrorCode::kConnectionLost) {
    ruskLog()->debug("Http connection dropped (-4 ISSUE encountered)");
    // Blocks the driving thread before the packet is written, which delays whatever the caller
    // does next about the dropped connection.
    os::Clock::sleep(kConnectionLostPause);
  } else if (code == os::HttpErrorCode::kProxyUnreachable) {
    ruskLog()->debug(
        "Http -2094 encoutered: mapping it to server not reachable (this may be due to http proxy set by user)");
  } else {
    ruskLog()->debug("Http error has occured - %ld", static_cast<long>(code));
  }
  setCurrentError(row->type, packetCode, row->message);
}

// Also called by checkAuthFailAndRetry with kTimedOut when no stream failure exists, so that a
// late head is reported like a time-out from the stream. Codes not singled out here keep the
// server-unreachable class.
void HttpCommunicator::handleErrorDomainPosixError(std::int64_t code) {
  InternalErrorTypes type = ERROR_HTTP_SERVER_UNREACHABLE;
  const char* name = "ERROR_HTTP_SERVER_UNREACHABLE";
  if (code == os::HttpErrorCode::kConnectionDropped || code == os::HttpErrorCode::kConnectionRefused) {
    type = ERROR_HTTP_CONNECTION_ERR;
    name = "ERROR_HTTP_CONNECTION_ERR";
  } else if (code == os::HttpErrorCode::kTimedOut) {
    type = http_timeout_error;
    name = "HTTP Request Timeout";
  }
  ruskLog()->debug("handleErrorDomainPosixError error has occured - %ld %s", static_cast<long>(code), name);
  setCurrentError(type, static_cast<std::uint64_t>(code), posixErrorText(code));
}

void HttpCommunicator::handleNetDBError(std::int64_t code) {
  ruskLog()->debug("NetDBError error has occured - %ld", static_cast<long>(code));
  // A host that was not found counts as an unreachable server; other lookup failures are fatal.
  if (code == os::HttpErrorCode::kHostNotFound) {
    setCurrentError(ERROR_HTTP_SERVER_UNREACHABLE, static_cast<std::uint64_t>(code), "Network unavailable.");
  } else {
    setCurrentError(ERROR_HTTP_FATAL, static_cast<std::uint64_t>(code), "An unknown error has occured.");
  }
}

void HttpCommunicator::setCurrentError(InternalErrorTypes type, std::uint64_t code, const std::string& message) {
  m_currentError.type = type;
  m_currentError.platformCode = code;
  m_currentError.message = message;
  // Cleared on each call, so that the wait from an earlier back-off does not cling to a later
  // error.
  m_currentError.retryAfterSeconds = 0;
  // Retry-After is looked at for back-off errors alone. Without the header the type stays
  // http_backoff_error with a wait of 0.
  if (type != http_backoff_error) return;
  std::string retryAfter;
  getResponseHeader("Retry-After", retryAfter);
  if (retryAfter.empty()) return;
  // Read as atoi would: a date gives 0, and a negative value is above any ceiling once compared unsigned.
  const auto seconds = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::atoi(retryAfter.c_str())));
  // Stored before the ceiling is checked, so a packet turned fatal still carries the value. With a
  // ceiling of 300, "120" stays a back-off and "301" becomes fatal; "-5" wraps to
  // 18446744073709551611 and is fatal too.
  m_currentError.retryAfterSeconds = seconds;
  if (seconds > m_preferences->maxRetryAfter) {
    ruskLog()->debug(
        "Value in Retry-After Header (%d) is greater than the Maximum Retryable value (%d). Treating it as a Fatal "
        "error.",
        std::atoi(retryAfter.c_str()), static_cast<int>(m_preferences->maxRetryAfter));
    m_currentError.type = ERROR_HTTP_FATAL;
  }
}

// True just for a 407, and `scheme` is written in that case alone. Without a head both `scheme`
// and m_proxyAuthentication keep their former values.
bool HttpCommunicator::isAuthorizationFailure(std::string& scheme) {
  const auto& head = m_stream.head();
  if (!head) return false;
  if (head->status != 407) {
    m_proxyAuthentication = false;
    return false;
  }
  m_proxyAuthentication = true;
  scheme = proxySchemeOf(*head);
  return true;
}

// Sends the request once more if the present answer is a 407 and an account is set. AUTHFAIL_NONE
// covers two cases: no 407, or a 407 that cannot be answered. AUTHFAIL_RESENT means that the
// stream was reopened; its head has yet to be awaited.
void HttpCommunicator::checkForAuthFailAndResendRequest(AUTHFAIL& result) {
  std::string scheme;
  if (!isAuthorizationFailure(scheme)) {
    result = AUTHFAIL_NONE;
    return;
  }
  std::string proxyUser;
  std::string proxyPassword;
  m_preferences->proxyAccount(proxyUser, proxyPassword);
  if (proxyUser.empty()) {
    // Nothing to answer with: the 407 stands, so that the client is asked for credentials.
    result = AUTHFAIL_NONE;
    return;
  }
  // The 407's stream and body must go before the request is opened again, or bytes of the proxy's
  // error page could be handed out as part of the download.
  m_stream.close();
  restartBody();
  os::HttpCredentials credentials;
  credentials.scheme = scheme == kNtlm     ? os::HttpAuthScheme::Ntlm
                       : scheme == kDigest ? os::HttpAuthScheme::Digest
                                           : os::HttpAuthScheme::Basic;
  credentials.user = std::move(proxyUser);
  // This changes the preferences object itself, so the mode remains off after this request.
  if (m_preferences->isHttps == 1 && m_preferences->isFastReadMode()) {
    ruskLog()->info("fast read mode is switched off: the download runs over https through a proxy");
    m_preferences->switchOffFastReadMode();
  }
  // DOMAIN\user names the account domain.
  if (const auto slash = credentials.user.find('\\'); slash != std::string::npos) {
    credentials.domain = credentials.user.substr(0, slash);
    credentials.user = credentials.user.substr(slash + 1);
  }
  credentials.password = std::move(proxyPassword);
  m_request.proxyCredentials = std::move(credentials);
  if (!m_stream.open(m_request)) {
    handleError(m_stream.failure());
    m_streamOpen = false;
    result = AUTHFAIL_ERROR;
    return;
  }
  result = AUTHFAIL_RESENT;
}

// True means that an answer is there to be judged, not that the proxy accepted the account: a 407
// may still stand, and checkForHttpResponseErrors maps it to ERROR_HTTP_PROXY_AUTH_REQUIRED. False
// means that the resend failed and the packet says why.
bool HttpCommunicator::checkAuthFailAndRetry() {
  std::string scheme;
  if (!isAuthorizationFailure(scheme)) return true;
  // Created unlocked, since Basic and Digest need no turn. Once taken for NTLM it is held across
  // both resends until the function returns.
  std::unique_lock ntlm(ntlmCriticalSection(), std::defer_lock);
  if (scheme == kNtlm) {
    ntlm.lock();
    ruskLog()->debug("Inside checkAuthFailAndRetry: NTLM detected, acquired critical section");
  }
  // Declared after `ntlm` and therefore destroyed before it, so the log line is written on every
  // return path while the lock is still owned.
  struct Release {
    std::unique_lock<TamselUtils::NativeCriticalSection>& lock;
    ~Release() {
      if (lock.owns_lock()) ruskLog()->debug("Inside checkAuthFailAndRetry: Releasing NTLM critical section");
    }
  } release{ntlm};
  // A request goes out at most three times: plain, then twice with the credentials.
  for (int resend = 0; resend < 2; ++resend) {
    AUTHFAIL result = AUTHFAIL_NONE;
    checkForAuthFailAndResendRequest(result);
    if (result == AUTHFAIL_NONE) return true;
    if (result == AUTHFAIL_ERROR) {
      ruskLog()->debug("Inside checkAuthFailAndRetry: AuthError");
      return false;
    }
    if (!m_streamOpen) {
      ruskLog()->debug("Inside checkAuthFailAndRetry: AuthFail, readStream=NULL");
      return false;
    }
    if (const Head head = awaitHead(os::Clock::after(kResentHeadTimeout)); head != Head::Ready) {
      // An answer that does not come in time fails as a time-out. The stream goes with it, so that no later read
      // takes a body whose head was never checked.
      if (head == Head::NotYet) handleErrorDomainPosixError(os::HttpErrorCode::kTimedOut);
      closeStream();
      ruskLog()->debug("Inside checkAuthFailAndRetry: AuthFail, bytesRead=-1");
      return false;
    }
    // Any status but 407 ends the exchange. On another 407 the loop runs again, and after the
    // second resend that 407 is left as the answer.
    if (!isAuthorizationFailure(scheme)) return true;
  }
  return true;
}
