#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "download/engine/InternalErrorPacket.h"
#include "download/engine/RuskFileUtil.h"

/// The resume file beside a download's temporary output: a magic line, one fixed 21-byte record per segment (the
/// bytes of that segment already stored) and a header block that identifies the download. The writer and the reader
/// of the format are both here. Any worker may write a record (each write is one locked positioned write); records
/// are read only before any worker runs; creation, validation and deletion happen on the thread that starts,
/// completes or cleans up.
class SorrelFileManager {
public:
  static constexpr const char* kMagic = "Norvu_Download_001";
  static constexpr std::uint64_t kMagicLength = 18;
  static constexpr std::uint64_t kRecordLength = 21;
  static constexpr const char* kExtension = ".sorrel";

  /// Where record `index` lies.
  static constexpr std::uint64_t recordOffset(std::uint64_t index) { return kMagicLength + kRecordLength * index; }
  /// Where the header block lies for `n` = bytes to download / segment size.
  static constexpr std::uint64_t headersOffset(std::uint64_t n) { return 39 + kRecordLength * n; }

  SorrelFileManager() = default;
  SorrelFileManager(const SorrelFileManager&) = delete;
  SorrelFileManager& operator=(const SorrelFileManager&) = delete;

  /// Opens the existing file for update; true at once when already open.
  bool init(const std::string& path);
  bool close();
  bool isInitialized() const { return m_initialized; }
  bool validateSorrelFile();
  bool writeSorrelMetaInfoString();
  bool updateSorrelSegmentData(std::uint64_t index, std::uint64_t bytes);
  /// Leaves `bytes` as it was when the record cannot be parsed; callers preset it to 0.
  bool getBytesDownloadedForSegment(std::uint64_t index, std::uint64_t& bytes);
  bool writeHeaders(const std::map<std::string, std::string>& headers, std::uint64_t n);
  bool readHeaders(std::map<std::string, std::string>& headers);
  /// A missing file, or no path yet, counts as deleted.
  bool deleteSorrelFile();
  bool resetSorrelFile();
  InternalErrorPacket getLastError() const;
  const std::string& path() const { return m_path; }

  static bool constructHeadersString(const std::map<std::string, std::string>& headers, std::string& out);
  static bool populateHeadersDictFromHeadersXml(const std::string& text, std::map<std::string, std::string>& headers);
  static bool getKeyValuePairFromString(const std::string& pair, std::string& key, std::string& value);

private:
  bool m_initialized = false;
  RuskFileUtil m_file;
  std::string m_path;
  void remember(const InternalErrorPacket& error);

  mutable std::mutex m_errorMutex;  // guards m_lastError
  InternalErrorPacket m_lastError;
};
