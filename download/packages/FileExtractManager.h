#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "download/engine/RuskInputStruct.h"
#include "download/engine/RuskPrefStruct.h"
#include "download/packages/ObjectQueue.h"
#include "platform/archive/UnzipHandler.h"
#include "platform/threads/NativeThread.h"

namespace norvu::PackageDownloadManager {

class AssetGlobalData;

/// One file entry of the archive being extracted.
struct LocalFileInfo {
  std::uint64_t positionInCentralDirectory = 0;
  std::uint64_t entryNumber = 0;
  /// The last segment that holds any byte of the entry, up to the next local header or the central directory.
  std::int64_t endSegment = 0;
  std::atomic<bool> result{false};
  bool queued = false;
};

/// Extracts a zip asset while the engine still downloads it. The downloader reports each segment on disk; once the
/// central directory is there the entries are listed, and each goes to one of three extraction threads as soon as
/// every segment that holds it is written. Nothing is written outside the extraction folder.
///
/// Threads: the client's calls come from the manager thread; `addSegmentInfo` and `setDownloadComplete` from the
/// engine's threads. The manager thread is owned here and joined by `closeExtractor`'s caller through the
/// destructor or the next `initialize`; it owns and joins the three extraction threads.
class FileExtractManager {
public:
  enum State : std::uint32_t { IDLE = 0, CLOSED = 1, RUNNING = 2, COMPLETED = 3, FAILED = 4 };
  static constexpr std::int32_t kDefaultSegmentSize = 2097152;
  static constexpr int kWorkers = 3;

  explicit FileExtractManager(AssetGlobalData* manager = nullptr);
  virtual ~FileExtractManager();
  FileExtractManager(const FileExtractManager&) = delete;
  FileExtractManager& operator=(const FileExtractManager&) = delete;

  /// Forgets an earlier run (waiting for its thread) and names the download to extract.
  void initialize(const std::string& assetUrl, const std::string& folder, const std::string& fileName);
  void reset();
  /// Starts the manager thread; reads the asset's size, the destination and the compression mode first.
  bool startManager();
  /// Asks every thread to end at its next check.
  void closeExtractor();

  void addSegmentInfo(int segmentIndex);
  bool checkAllSegmentsInRange(int first, int last);
  /// Every segment is on disk and the download has ended: its file may carry its final name.
  void setDownloadComplete();

  void getExtractedFileList(std::map<std::string, bool>** out) { *out = &m_extractedFileList; }
  /// A copy of every listed entry, mapped to whether it is a folder.
  void copyExtractedFileList(std::map<std::string, bool>& out) const;
  void setDownloadPreferences(const RuskPrefStruct& preferences);
  void setSegmentSize(std::int32_t size) { m_segmentSize = size > 0 ? size : kDefaultSegmentSize; }
  void setExtractedSize(std::uint64_t bytes);
  std::uint64_t getExtractedSize() const;
  std::uint32_t getState() const { return m_state; }

  static ZLibCallbackAction unzipCallback(ZLibCBData* data);

protected:
  virtual bool createThread();

private:
  using Queue = ObjectQueue<LocalFileInfo*>;
  /// The links that the extraction threads recorded, gathered to be checked together and made at the end.
  struct Links {
    std::mutex mutex;  // guards reader
    UnzipHandler reader;
  };
  struct EntryGroup {
    bool allQueued = false;
    std::list<std::unique_ptr<LocalFileInfo>> entries;
  };

  void clearRun();
  void joinThread();
  void ThreadProc();
  bool openArchive(UnzipHandler& reader) const;
  /// Opens the archive again, dropping all the reader read before; false (and no longer open) when it fails.
  bool reopen(UnzipHandler& reader);
  bool populateFileList();
  void extract();
  void FileUnzipHelperThreadProc(Queue* queue, Links* links);
  bool extractEntry(UnzipHandler& reader, const LocalFileInfo& entry, bool reopen);
  bool stopping() const;
  std::string destinationPath(const std::string& name) const;
  int segmentOf(std::uint64_t offset) const {
    return static_cast<int>(offset / static_cast<std::uint64_t>(m_segmentSize));
  }

  AssetGlobalData* m_manager;
  bool m_centralDirectoryDownloaded = false;
  bool m_zipOpened = false;
  bool m_fileListPopulated = false;
  std::atomic<std::uint32_t> m_state{IDLE};
  std::atomic<std::int32_t> m_segmentSize{kDefaultSegmentSize};
  std::atomic<bool> m_downloadComplete{false};

  mutable std::mutex m_byteCountMutex;  // guards m_extractedBytes
  std::uint64_t m_extractedBytes = 0;

  mutable std::mutex m_segmentsMutex;  // guards m_writtenSegments
  std::set<int> m_writtenSegments;

  std::map<int, EntryGroup> m_entryGroups;  // the manager thread's
  mutable std::mutex m_fileListMutex;       // guards m_extractedFileList
  std::map<std::string, bool> m_extractedFileList;

  RuskInputStruct m_request;
  RuskPrefStruct m_preferences;
  // Read from the workflow by startManager, for the run.
  std::atomic<std::uint64_t> m_totalSize{0};
  std::string m_destination;
  std::int32_t m_compressionMode = -1;

  TamselUtils::NativeThread m_thread;
  UnzipHandler m_reader;
};

}  // namespace norvu::PackageDownloadManager
