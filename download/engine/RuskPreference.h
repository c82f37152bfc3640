#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/engine/RuskInputStruct.h"
#include "download/engine/RuskPrefStruct.h"
#include "os/HttpStream.h"

/// The engine's validated copy of a download's request and preferences: the segment size and the thread count
/// clamped, the URL split, the file names derived and the custom headers made into the list that every request
/// carries. Filled on the client's thread before the download runs. A paused download may be given new preferences
/// while jobs that the pause asked to stop still read them: the engine's threads therefore read the credentials and
/// the header list only through the copying accessors below (guarded by `m_liveLock`), and `fastReadMode` and
/// `tailSegmentsFirst` only through their atomic accessors (the HTTP layer may switch fast reading off).
class RuskPreference : public RuskPrefStruct {
public:
  static constexpr std::uint64_t kMinSegmentSize = 65536;
  static constexpr std::uint64_t kMaxSegmentSize = 4194304;
  static constexpr std::uint64_t kDefaultThreads = 12;
  static constexpr std::uint64_t kDefaultAdaptiveThreads = 40;
  static constexpr std::uint64_t kMaxThreads = 15;
  static constexpr std::uint64_t kMaxAdaptiveThreads = 50;
  static constexpr const char* kTemporaryExtension = ".sorreldownload";
  static constexpr const char* kDefaultUserAgent = "Starloom";

  /// The parts of a download URL as the engine reaches them.
  struct ServerAddress {
    bool https = false;
    std::string host;
    unsigned int port = 80;
    /// After the host's "/", query included.
    std::string path;
  };
  /// The one reading of a download URL, for the engine and for callers that judge a URL before they hand it over.
  /// Nullopt for a URL whose host would not be reached as it reads: one with user information, escapes or any
  /// other character that no host name holds, or a port that is not a number from 1 to 65535.
  static std::optional<ServerAddress> parseServerUrl(std::string_view url);

  RuskPreference();

  /// False for an empty URL, or when no file name is given and none is in the URL.
  bool init(const RuskInputStruct* request);
  /// Never fails; out-of-range values are clamped or ignored.
  bool setPreference(const RuskPrefStruct& preferences);
  bool validateAndSetServerPath(const std::string& url);
  bool validateAndSetServerPathForHeadCall(const std::string& url);
  bool constructCustomHTTPHeaders();
  /// The header list, or null when there are no custom headers. For the client's thread while no download runs.
  const std::vector<os::HttpHeader>* getCustomHTTPHeaders() const;
  /// A copy of the header list (empty when there are none), for the engine's threads.
  std::vector<os::HttpHeader> customHeaderList() const;
  /// Copies of the proxy account, for the engine's threads.
  void proxyAccount(std::string& user, std::string& password) const;
  bool isFastReadMode() const;
  void switchOffFastReadMode();
  bool keepsTemporaryName() const;
  /// Appends one header to the list (creating it), as the single-stream set-up does for compression.
  void appendCustomHTTPHeader(const std::string& name, const std::string& value);

  /// "/" appended when not empty.
  std::string targetFolderPath;
  /// `fileName` followed by ".sorreldownload".
  std::string temporaryFileName;
  std::string fileName;
  std::string serverFullPath;
  /// Without the port.
  std::string serverHost;
  /// After the host and its "/", query included.
  std::string serverPath;
  std::string serverFullPathForHeadCall;
  /// The path of the HEAD-call URL; used for HEAD requests when not empty.
  std::string headCallPath;
  std::string userAgent;
  unsigned int port = 80;
  std::uint32_t isHttps = 0;
  bool keepResumeFile = true;
  bool adaptiveThreadCount = true;
  bool isSingleStreamFileDownload = false;
  bool isFreshDownload = true;
  bool noRetry = false;
  std::uint64_t maxRetryAfter = 60;
  /// Asked before a redirect is followed; empty follows every redirect.
  std::function<bool(const std::string& url)> redirectAllowed;

private:
  void buildHeaderList();

  /// A lock that stays with its object: copying or assigning preferences never copies it.
  struct OwnLock {
    OwnLock() = default;
    OwnLock(const OwnLock&) {}
    OwnLock& operator=(const OwnLock&) { return *this; }
    std::mutex mutex;
  };
  mutable OwnLock m_liveLock;  // guards the four credentials, `customHTTPHeaders` and the list below; a leaf lock
  std::optional<std::vector<os::HttpHeader>> m_headers;
};
