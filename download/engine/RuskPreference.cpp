#include "download/engine/RuskPreference.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>

#include "download/engine/ruskLogger.h"

namespace {

constexpr const char* kSchemeSeparator = "://";
constexpr const char* kHttpsScheme = "https";

/// The text after "scheme://", and the scheme; the whole URL and no scheme when it has none.
std::string_view withoutScheme(std::string_view url, std::string_view* scheme = nullptr) {
  const auto colon = url.find(kSchemeSeparator);
  if (colon == std::string_view::npos) {
    if (scheme) *scheme = {};
    return url;
  }
  if (scheme) *scheme = url.substr(0, colon);
  return url.substr(colon + 3);
}

/// Letters, digits, "-", "." and "_", or an IPv6 literal in brackets.
bool isHostName(std::string_view host) {
  const auto all = [](std::string_view text, auto allowed) {
    return !text.empty() && std::ranges::all_of(text, [&](char c) { return allowed(static_cast<unsigned char>(c)); });
  };
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return all(host.substr(1, host.size() - 2),
               [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
  }
  return all(host, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; });
}

}  // namespace

std::optional<RuskPreference::ServerAddress> RuskPreference::parseServerUrl(std::string_view url) {
  ServerAddress address;
  std::string_view scheme;
  const std::string_view rest = withoutScheme(url, &scheme);
  std::string_view authority = rest;
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
    authority = rest.substr(0, slash);
    address.path = std::string(rest.substr(slash + 1));
  }
  // Schemes are case-insensitive: "HTTPS://" is https too.
  address.https = scheme.size() == 5 && strncasecmp(scheme.data(), kHttpsScheme, 5) == 0;
  address.port = address.https ? 443 : 80;
  // The port follows the host, after the brackets of an IPv6 literal.
  const auto colon = authority.find(':', authority.starts_with('[') ? authority.find(']') : 0);
  std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos && colon + 1 < authority.size()) {
    // Digits only: a port that reads as a number only up to some other text names another place.
    const std::string_view portText = authority.substr(colon + 1);
    const char* const end = portText.data() + portText.size();
    const auto parsed = std::from_chars(portText.data(), end, address.port);
    if (parsed.ec != std::errc() || parsed.ptr != end || address.port == 0 || address.port > 65535) return std::nullopt;
  }
  if (!isHostName(host)) return std::nullopt;
  address.host = std::string(host);
  return address;
}

RuskPreference::RuskPreference() {
  segmentSize = 2097152;
  maxThreads = kDefaultThreads;
  startAddress = 0;
  bytesToDownload = 0;
}

bool RuskPreference::init(const RuskInputStruct* request) {
  if (!request) return false;
  setPreference(request->prefs);
  if (!validateAndSetServerPath(request->serverFullPath)) return false;
  validateAndSetServerPathForHeadCall(request->serverFullPathForHeadCall);
  if (request->targetFileName.empty() && fileName.empty()) {
    ruskLog()->error("",
                     "target file name is not specified and no file name is detected in the url passed to Harl - %s",
                     request->serverFullPath.c_str());
    return false;
  }
  serverFullPath = request->serverFullPath;
  serverFullPathForHeadCall = request->serverFullPathForHeadCall;
  targetFolderPath = request->targetFolderPath.empty() ? std::string() : request->targetFolderPath + "/";
  if (!request->targetFileName.empty()) {
    fileName = request->targetFileName;
    temporaryFileName = fileName + kTemporaryExtension;
  }
  keepResumeFile = request->keepResumeFile;
  redirectAllowed = request->redirectAllowed;
  adaptiveThreadCount = request->adaptiveThreadCount;
  userAgent = request->userAgent.empty() ? kDefaultUserAgent : request->userAgent;
  return true;
}

bool RuskPreference::setPreference(const RuskPrefStruct& given) {
  if (given.segmentSizeFixed && given.segmentSize > 0) {
    segmentSize = given.segmentSize;
  } else if (given.segmentSize < kMinSegmentSize) {
    ruskLog()->info(
        "preference segment size (%llu) is less than the minimum value and hence setting the minimum value (%llu) now",
        static_cast<unsigned long long>(given.segmentSize), static_cast<unsigned long long>(kMinSegmentSize));
    segmentSize = kMinSegmentSize;
  } else if (given.segmentSize > kMaxSegmentSize) {
    ruskLog()->info(
        "preference segment size (%llu) is more than the maximum value and hence setting the maximum value (%llu) now",
        static_cast<unsigned long long>(given.segmentSize), static_cast<unsigned long long>(kMaxSegmentSize));
    segmentSize = kMaxSegmentSize;
  } else {
    segmentSize = given.segmentSize;
  }

  useAdaptiveAlgorithm = given.useAdaptiveAlgorithm;
  std::atomic_ref(fastReadMode).store(given.fastReadMode);
  std::atomic_ref(tailSegmentsFirst).store(given.tailSegmentsFirst);

  if (useAdaptiveAlgorithm) {
    ruskLog()->info("Using New Adaptive Algorithm");
    maxThreads =
        given.maxThreads >= 1 && given.maxThreads <= kMaxAdaptiveThreads ? given.maxThreads : kDefaultAdaptiveThreads;
  } else if (given.maxThreads >= 1 && given.maxThreads <= kMaxThreads) {
    maxThreads = given.maxThreads;
  }

  const std::lock_guard lock(m_liveLock.mutex);
  // An empty credential never clears a stored one.
  for (auto [field, value] : {std::pair{&proxyUserName, &given.proxyUserName},
                              {&proxyPassword, &given.proxyPassword},
                              {&serverUserName, &given.serverUserName},
                              {&serverPassword, &given.serverPassword}}) {
    if (!value->empty()) *field = *value;
  }

  startAddress = given.startAddress;
  bytesToDownload = given.bytesToDownload;
  singleStreamDownload = given.singleStreamDownload;
  addCompressionHeader = given.addCompressionHeader;
  noRetryOnSpecificHttpErrors = given.noRetryOnSpecificHttpErrors;
  maxRetryAfterSeconds = given.maxRetryAfterSeconds;
  urlAlreadyEncoded = given.urlAlreadyEncoded;

  if (given.replaceCustomHeaders) {
    customHTTPHeaders = given.customHTTPHeaders;
  } else {
    if (given.customHTTPHeaders.empty()) return true;
    for (const auto& [name, value] : given.customHTTPHeaders) customHTTPHeaders[name] = value;
  }
  buildHeaderList();
  return true;
}

bool RuskPreference::validateAndSetServerPath(const std::string& url) {
  if (url.empty()) {
    ruskLog()->error("", "ERROR: serverfullpath is empty in input structure of Rusk");
    return false;
  }
  const std::optional<ServerAddress> address = parseServerUrl(url);
  if (!address) {
    ruskLog()->error("", "ERROR: serverfullpath names no host and port that a request could reach as written");
    return false;
  }
  serverHost = address->host;
  serverPath = address->path;
  isHttps = address->https ? 1 : 0;
  port = address->port;

  const auto lastSlash = serverPath.rfind('/');
  fileName = lastSlash == std::string::npos ? serverPath : serverPath.substr(lastSlash + 1);
  temporaryFileName = fileName + kTemporaryExtension;
  return true;
}

bool RuskPreference::validateAndSetServerPathForHeadCall(const std::string& url) {
  if (url.empty()) {
    ruskLog()->info("INFO: serverfullpathForHeadCall is empty in input structure of Rusk");
    return true;
  }
  ruskLog()->info("INFO: serverfullpathForHeadCall is set in input structure of Rusk");
  const std::string_view rest = withoutScheme(url);
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) headCallPath = rest.substr(slash + 1);
  return true;
}

bool RuskPreference::constructCustomHTTPHeaders() {
  const std::lock_guard lock(m_liveLock.mutex);
  buildHeaderList();
  return true;
}

void RuskPreference::buildHeaderList() {
  m_headers.reset();
  if (customHTTPHeaders.empty()) return;
  m_headers.emplace();
  for (const auto& [name, value] : customHTTPHeaders) m_headers->push_back({name, value});
}

const std::vector<os::HttpHeader>* RuskPreference::getCustomHTTPHeaders() const {
  return m_headers ? &*m_headers : nullptr;
}

std::vector<os::HttpHeader> RuskPreference::customHeaderList() const {
  const std::lock_guard lock(m_liveLock.mutex);
  return m_headers ? *m_headers : std::vector<os::HttpHeader>{};
}

void RuskPreference::appendCustomHTTPHeader(const std::string& name, const std::string& value) {
  const std::lock_guard lock(m_liveLock.mutex);
  if (!m_headers) m_headers.emplace();
  m_headers->push_back({name, value});
}

void RuskPreference::proxyAccount(std::string& user, std::string& password) const {
  const std::lock_guard lock(m_liveLock.mutex);
  user = proxyUserName;
  password = proxyPassword;
}

bool RuskPreference::isFastReadMode() const {
  return std::atomic_ref(const_cast<bool&>(fastReadMode)).load();
}

void RuskPreference::switchOffFastReadMode() {
  std::atomic_ref(fastReadMode).store(false);
}

bool RuskPreference::keepsTemporaryName() const {
  return std::atomic_ref(const_cast<bool&>(tailSegmentsFirst)).load();
}
