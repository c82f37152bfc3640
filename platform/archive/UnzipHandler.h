#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "platform/logging/AbstractLogger.h"

namespace archive {
class ArchiveFile;
}

/// What the progress callback is told.
enum UnzipEvent : uint32_t {
  kUnzipFileStarts = 1,    // a file entry is about to be written
  kUnzipBlockWritten = 2,  // a block was written or decoded; `bytes` is its size
  kUnzipEntryDone = 3,     // a folder was made, a file closed, or a link made
};

/// The callback's answer.
enum ZLibCallbackAction : uint32_t { kUnzipContinue = 0, kUnzipStop = 1, kUnzipSkip = 2 };

/// The progress record. The two texts are valid only during the call.
struct ZLibCBData {
  uint32_t event = 0;
  uint64_t bytes = 0;
  void* userData = nullptr;
  const char* entryName = nullptr;
  const char* outputPath = nullptr;
  bool isFolder = false;
};

using ZLibCallback = ZLibCallbackAction (*)(ZLibCBData*);

/// One entry, as its central record describes it.
struct UZ_FileInfo {
  char name[1025];  // '\' replaced by '/'
  char comment[256];
  uint64_t versionMadeBy;
  uint64_t versionNeeded;
  uint64_t flag;
  uint64_t compressionMethod;
  uint64_t dosDate;
  uint64_t crc;
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint64_t internalAttributes;
  uint64_t unixMode;  // external attributes >> 16
  uint64_t localHeaderOffset;
  bool isFolder;
};

/// A mode argument that stands for each entry's own mode.
inline constexpr uint64_t kEntryMode = UINT64_MAX;

/// Reads a zip archive and writes its entries below an output folder: Unix modes, links made after all other
/// entries, AppleDouble files applied to the files they describe, LZMA2-coded entries, and a progress callback that
/// can skip or stop. Nothing it writes lands outside the output folder: names with "..", link targets that lead out
/// (also through other links) and writes through links are refused. One thread at a time; separate handlers may
/// work in parallel, also on one archive and one folder.
class UnzipHandler {
public:
  explicit UnzipHandler(const char* zipPath = nullptr);
  virtual ~UnzipHandler();
  UnzipHandler(const UnzipHandler&) = delete;
  UnzipHandler& operator=(const UnzipHandler&) = delete;

  bool openZip(const char* zipPath);
  bool openZip2(const char* zipPath);
  bool closeZip();
  /// Drops what was read of the open archive, so that the next entry is read from the disk as it is now: for an
  /// archive that is still being written. False without an archive.
  bool forgetReads();

  void setLogger(tamsel::AbstractLogger* logger) { m_logger = logger; }
  /// Kept for callers; the temporary file of an AppleDouble entry is always created by mkstemp.
  void setFileOpenOption(bool useMkstemp) { m_fileOpenOption = useMkstemp; }
  /// Kept, not copied.
  void setUnzipPassword(const char* password) { m_password = password; }
  /// A null callback keeps the current one; the user data is always replaced.
  void setCallback(ZLibCallback callback, void* userData);
  bool setOutputFolder(const char* path);

  uint64_t getFileCount();
  /// With an extension (no dot, any case), the first entry whose name ends in it.
  bool gotoFirstFile(const char* extension = nullptr);
  bool gotoNextFile(const char* extension = nullptr);
  bool gotoFile(int index);
  bool gotoFile(const char* name, bool byBaseName);
  bool gotoFile(uint64_t positionInCentralDirectory, uint64_t entryNumber);
  bool getFileOffset(uint64_t& positionInCentralDirectory, uint64_t& entryNumber);
  /// Where the central directory starts, as the end record gives it: 0 without an archive. Reads nothing of the
  /// directory itself, which need not be on disk yet.
  uint64_t getcentralOffset();
  bool getFileInfo(UZ_FileInfo& info);
  bool getFileInfo(int index, UZ_FileInfo& info);

  /// Extracts the current entry; a link is only recorded, for `handleSymlinks` or the end of `unzipTo`.
  bool unzipFile(const char* folder, bool flatten, uint64_t mode, bool largeBuffer);
  bool unzipFile(int index, const char* folder, bool flatten, uint64_t mode);
  bool unzipTo(const char* folder, bool flatten, uint64_t mode);
  bool unzip(bool flatten);
  bool unzip(const char* zipPath, const char* folder, bool flatten, uint64_t mode);
  /// Makes the recorded links; false when one cannot be made.
  bool handleSymlinks();
  /// Hands the recorded links to `into`, whose `handleSymlinks` then checks them all together and makes them: how
  /// handlers that extract parts of one archive make its links. False, handing nothing, when `into` holds a link at
  /// one of their paths already.
  bool moveLinksTo(UnzipHandler& into);

  bool createFolder(const char* path);
  bool createFilePath(const char* filePath);
  bool setAttribute(const char* path, uint64_t mode);
  bool setFileModTime(const char* path, time_t time);
  uint64_t getUnzipSize();
  static uint64_t GetUnzipSize(const char* zipPath);

  /// 0: entries as the zip format stores them; 1: each entry is LZMA2-coded. Set before extracting.
  uint32_t m_compressionMode = 0;

private:
  struct PendingLink {
    std::string folder;  // the output folder it belongs to
    std::string target;
    std::string entryName;
    uint64_t mode;
  };
  struct Entry;

  bool isOpen() const { return m_zip != nullptr; }
  bool localHeaderOffset(uint64_t& offset);
  bool centralDirectoryStart(uint64_t& offset);
  ZLibCallbackAction report(uint32_t event, const char* entryName, const char* outputPath, bool isFolder);
  ZLibCallbackAction reportBlock(uint64_t bytes);
  bool extractLink(const Entry& entry);
  bool extractRegular(const Entry& entry, bool largeBuffer, bool deleteAfterwards);
  bool extractAppleDouble(const Entry& entry, const std::string& target, bool largeBuffer);
  /// Writes the current entry's data to `fd`, which it closes; then reports the end event.
  bool writeEntryData(const Entry& entry, int fd, const std::string& path, bool largeBuffer);
  bool copyPlainData(int fd, bool largeBuffer);
  bool decodeLzma2Data(int fd, const Entry& entry);
  int openForWriting(const std::string& path);
  bool linkStaysInside(const std::string& folder, const std::string& linkPath, const std::string& target) const;
  /// Makes the folder that holds `path` and checks that no link lies on the way from the output folder.
  bool prepareFolderOf(const Entry& entry, const std::string& path);
  bool extractAll(const char* folder, bool flatten, uint64_t mode);
  bool makeLinks(bool reportEvents);
  [[gnu::format(printf, 3, 4)]] void log(tamsel::Log_Level level, const char* format, ...) const;

  void* m_zip = nullptr;
  uint64_t m_unzipSize = 0;
  ZLibCBData m_progress;
  ZLibCallback m_callback;
  char m_outputFolder[1025] = {};
  const char* m_password = nullptr;
  std::unique_ptr<unsigned char[]> m_readBuffer;
  tamsel::AbstractLogger* m_logger = nullptr;
  bool m_fileOpenOption = true;
  std::unique_ptr<archive::ArchiveFile> m_file;  // what minizip reads through; the central records are read here too
  std::map<std::string, PendingLink> m_pendingLinks;
  // While `unzipTo` runs, the folders made and checked last, so that entries side by side need not check again.
  bool m_extractingAll = false;
  std::string m_checkedOutputFolder;
  std::string m_checkedFolder;
};
