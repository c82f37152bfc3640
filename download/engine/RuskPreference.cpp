#include "download/engine/RuskPreference.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>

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

}  // namespace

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
  adaptiveThreadCount = request->adaptiveThreadCount;
  userAgent = request->userAgent.empty() ? kDefaultUserAgent : request->userAgent;
  return true;
}

bool RuskPreference::setPreference(const RuskPrefStruct& given) {
  if (given.segmentSize < kMinSegmentSize) {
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
  std::string_view scheme;
  const std::string_view rest = withoutScheme(url, &scheme);
  std::string_view hostPart = rest;
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
    hostPart = rest.substr(0, slash);
    serverPath = std::string(rest.substr(slash + 1));
  }
  std::string_view portText;
  if (const auto colon = hostPart.rfind(':'); colon != std::string_view::npos) {
    portText = hostPart.substr(colon + 1);
    hostPart = hostPart.substr(0, colon);
  }
  serverHost = std::string(hostPart);

  const auto lastSlash = serverPath.rfind('/');
  fileName = lastSlash == std::string::npos ? serverPath : serverPath.substr(lastSlash + 1);
  temporaryFileName = fileName + kTemporaryExtension;

  // Schemes are case-insensitive: "HTTPS://" is https too.
  const bool https = scheme.size() == 5 && strncasecmp(scheme.data(), kHttpsScheme, 5) == 0;
  isHttps = https ? 1 : 0;
  port = https ? 443 : 80;
  if (!portText.empty()) port = static_cast<unsigned int>(std::atoi(std::string(portText).c_str()));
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
