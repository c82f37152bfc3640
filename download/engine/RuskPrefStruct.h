#pragma once

#include <cstdint>
#include <map>
#include <string>

/// The preferences of one download. `RuskPreference::setPreference` applies them, clamping what it clamps.
struct RuskPrefStruct {
  /// Thread limit 1..50 (else 40) instead of 1..15, and three analyzer consultations a second instead of one.
  bool useAdaptiveAlgorithm = false;
  /// No pause before each read, and a segment written once when complete instead of in 256 KiB pieces.
  bool fastReadMode = false;
  /// The last segments first; the finished file then keeps its temporary name.
  bool tailSegmentsFirst = false;
  /// "domain\user" is split into account domain and user.
  std::string proxyUserName;
  std::string proxyPassword;
  std::string serverUserName;
  std::string serverPassword;
  /// Bytes per segment; clamped to 65536..4194304 unless `segmentSizeFixed`.
  std::uint64_t segmentSize = 2097152;
  /// The segment size is set by data that checks the download segment by segment, whose segment i must be the
  /// download's segment i: it is used as it stands.
  bool segmentSizeFixed = false;
  /// Largest number of downloader threads; 0 keeps the engine's default.
  std::uint64_t maxThreads = 0;
  /// First byte of a partial download.
  std::uint64_t startAddress = 0;
  /// Length of a partial download; 0 means up to the end of the file.
  std::uint64_t bytesToDownload = 0;
  /// One request without a Range header, no size asked first, no resume file.
  bool singleStreamDownload = false;
  /// With a requested single stream, "Accept-Encoding: gzip".
  bool addCompressionHeader = true;
  /// Extra headers for every request.
  std::map<std::string, std::string> customHTTPHeaders;
  bool noRetryOnSpecificHttpErrors = false;
  /// Largest Retry-After honoured; 0 and 60 both leave the engine at 60.
  std::uint64_t maxRetryAfterSeconds = 60;
  /// True replaces the engine's header map, false merges it name by name.
  bool replaceCustomHeaders = false;
  /// The URL is used unchanged; otherwise its percent escapes are normalised first.
  bool urlAlreadyEncoded = false;
};
