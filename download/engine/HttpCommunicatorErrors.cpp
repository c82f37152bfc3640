#include <cerrno>
#include <cstring>
#include <mutex>

#include "download/engine/HttpCommunicator.h"
#include "download/engine/RuskPreference.h"
#include "download/engine/ruskLogger.h"
#include "os/Clock.h"
#include "os/FileContents.h"

namespace {

constexpr auto kConnectionLostPause = 700ms;

struct HttpDomainError {
  std::int32_t code;
  InternalErrorTypes type;
  const char* message;
};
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

const char* domainName(os::HttpErrorDomain domain) {
  switch (domain) {
    case os::HttpErrorDomain::OsStatus: return "kCFStreamErrorDomainMacOSStatus";
    case os::HttpErrorDomain::Tls: return "kCFStreamErrorDomainSSL";
    case os::HttpErrorDomain::SystemConfiguration: return "kCFStreamErrorDomainSystemConfiguration";
    case os::HttpErrorDomain::NetServices: return "kCFStreamErrorDomainNetServices";
    case os::HttpErrorDomain::Mach: return "kCFStreamErrorDomainMach";
    default: return nullptr;
  }
}

}  // namespace

bool HttpCommunicator::checkForHttpResponseErrors(std::uint32_t status) {
  if (status == 100 || (status >= 200 && status <= 206) || status == 304) return false;
  const bool single = m_preferences->isSingleStreamFileDownload;
  const bool noRetry = m_preferences->noRetry;
  InternalErrorTypes type = ERROR_HTTP_FATAL;
  switch (status) {
    case 401: type = ERROR_HTTP_AUTH_FAILED; break;
    case 404: type = ERROR_HTTP_NOT_FOUND; break;
    case 407: type = ERROR_HTTP_PROXY_AUTH_REQUIRED; break;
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
    os::Clock::sleep(kConnectionLostPause);
  } else if (code == os::HttpErrorCode::kProxyUnreachable) {
    ruskLog()->debug(
        "Http -2094 encoutered: mapping it to server not reachable (this may be due to http proxy set by user)");
  } else {
    ruskLog()->debug("Http error has occured - %ld", static_cast<long>(code));
  }
  setCurrentError(row->type, packetCode, row->message);
}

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
  // The codes are those of the platform we answer to, so their texts are written out here.
  const char* text = code == os::HttpErrorCode::kConnectionRefused   ? "Connection refused"
                     : code == os::HttpErrorCode::kTimedOut          ? "Operation timed out"
                     : code == os::HttpErrorCode::kConnectionDropped ? "Network dropped connection on reset"
                                                                     : "Network is unreachable";
  setCurrentError(type, static_cast<std::uint64_t>(code), text);
}

void HttpCommunicator::handleNetDBError(std::int64_t code) {
  ruskLog()->debug("NetDBError error has occured - %ld", static_cast<long>(code));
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
  m_currentError.retryAfterSeconds = 0;
  if (type != http_backoff_error) return;
  std::string retryAfter;
  getResponseHeader("Retry-After", retryAfter);
  if (retryAfter.empty()) return;
  // Read as atoi would: a date gives 0, and a negative value is above any ceiling once compared unsigned.
  const auto seconds = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::atoi(retryAfter.c_str())));
  m_currentError.retryAfterSeconds = seconds;
  if (seconds > m_preferences->maxRetryAfter) {
    ruskLog()->debug(
        "Value in Retry-After Header (%d) is greater than the Maximum Retryable value (%d). Treating it as a Fatal "
        "error.",
        std::atoi(retryAfter.c_str()), static_cast<int>(m_preferences->maxRetryAfter));
    m_currentError.type = ERROR_HTTP_FATAL;
  }
}

bool HttpCommunicator::isAuthorizationFailure(std::string& scheme) {
  const auto& head = m_stream.head();
  if (!head) return false;
  if (head->status != 407) {
    m_proxyAuthentication = false;
    return false;
  }
  m_proxyAuthentication = true;
  const std::string* challenge = head->find("Proxy-Authenticate");
  scheme = challenge && challenge->rfind("NTLM", 0) == 0 ? "NTLM" : "";
  return true;
}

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
  m_stream.close();
  restartBody();
  os::HttpCredentials credentials;
  credentials.scheme = scheme == "NTLM" ? os::HttpAuthScheme::Ntlm : os::HttpAuthScheme::Basic;
  credentials.user = std::move(proxyUser);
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

bool HttpCommunicator::checkAuthFailAndRetry() {
  std::string scheme;
  if (!isAuthorizationFailure(scheme)) return true;
  std::unique_lock ntlm(ntlmCriticalSection(), std::defer_lock);
  if (scheme == "NTLM") {
    ntlm.lock();
    ruskLog()->debug("Inside checkAuthFailAndRetry: NTLM detected, acquired critical section");
  }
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
    if (awaitHead(os::Clock::after(60s)) != Head::Ready) {
      ruskLog()->debug("Inside checkAuthFailAndRetry: AuthFail, bytesRead=-1");
      return false;
    }
    if (!isAuthorizationFailure(scheme)) return true;
  }
  return true;
}
