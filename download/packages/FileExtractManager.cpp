/*
 * Extracts a zip archive while its download is still running, by polling a shared set of the
 * segment indexes that are already on disk. A run starts on the manager thread, which waits for
 * the tail of the file, opens the archive, waits for the whole central directory, and turns its
 * entries into groups keyed by their first segment. It then hands each entry to one of the helper
 * threads once the entry's segments are present, and makes the symbolic links after the helpers
 * have been joined. The atomic state ties the threads together: a failure or a close seen there
 * ends their loops at the next check. The request and the segment size must be set before the
 * manager is started, and clearing an earlier run resets the segment size.
 */
#include "download/packages/FileExtractManager.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "download/engine/RuskPreference.h"
#include "download/packages/AssetGlobalData.h"
#include "download/packages/LoggerBridge.h"
#include "os/Clock.h"
#include "platform/archive/ArchivePaths.h"
#include "platform/files/FileUtils.h"
#include "platform/strings/StringUtils.h"

namespace norvu::PackageDownloadManager {

namespace {

constexpr const char* kModule = "FileExtractManager";
// The loops poll, as a newly written segment or a pushed entry wakes nobody; these intervals bound
// how late a thread notices one.
constexpr auto kSegmentWait = 100ms;
constexpr auto kDirectoryWait = 10ms;
constexpr auto kDispatchInterval = 10ms;
constexpr auto kQueueWait = 10ms;
constexpr auto kRetryPause = 100ms;
/// The fixed part of a local file header.
constexpr std::uint64_t kLocalHeaderSize = 30;

}  // namespace

FileExtractManager::FileExtractManager(AssetGlobalData* manager) : m_manager(manager) {}

FileExtractManager::~FileExtractManager() {
  // The state must change before the join, since a running thread leaves its loops only when it
  // sees CLOSED or FAILED; the reader is closed last because that thread uses it.
  m_state = CLOSED;
  joinThread();
  m_reader.closeZip();
}

void FileExtractManager::joinThread() {
  // A handle of 0 means that no thread was started, so there is nothing to wait for.
  if (m_thread.getHandle() != 0) m_thread.waitForFinish();
}

// Puts the object back to where a run can start. It does not ask a running thread to end, only
// waits for it, so a caller that wants an early end calls `closeExtractor` first. The join comes
// before the rest because the thread uses the reader and the entry groups without a lock.
void FileExtractManager::clearRun() {
  joinThread();
  m_reader.closeZip();
  m_centralDirectoryDownloaded = false;
  m_zipOpened = false;
  m_fileListPopulated = false;
  m_downloadComplete = false;
  {
    const std::lock_guard lock(m_segmentsMutex);
    m_writtenSegments.clear();
  }
  m_entryGroups.clear();
  {
    const std::lock_guard lock(m_byteCountMutex);
    m_extractedBytes = 0;
  }
  // `ThreadProc` runs only from IDLE, so without this a second run would return at once.
  m_state = IDLE;
  // The size falls back to the default here, so preferences for the new download have to be set
  // after `initialize`, not before it.
  m_segmentSize = kDefaultSegmentSize;
}

void FileExtractManager::initialize(const std::string& assetUrl, const std::string& folder,
                                    const std::string& fileName) {
  clearRun();
  m_request.serverFullPath = assetUrl;
  m_request.targetFolderPath = folder;
  m_request.targetFileName = fileName;
}

void FileExtractManager::reset() {
  clearRun();
}

void FileExtractManager::setDownloadPreferences(const RuskPrefStruct& preferences) {
  m_preferences = preferences;
  // Segment indexes are byte offsets divided by this size, so it must match the size the
  // downloader counts with. Zero or a negative value selects the default.
  setSegmentSize(static_cast<std::int32_t>(preferences.segmentSize));
}

// Copies the workflow's values before the thread exists, so the manager and helper threads can
// read the destination without a lock. Without a workflow object the values already held stay in
// use.
bool FileExtractManager::startManager() {
  if (m_manager) {
    m_totalSize = m_manager->m_progress.totalSize;
    m_destination = m_manager->m_assetInfo.extractionLocation;
    m_compressionMode = m_manager->m_assetInfo.compressionMode;
  }
  return createThread();
}

bool FileExtractManager::createThread() {
  joinThread();
  return m_thread.start([this] { ThreadProc(); }) && m_thread.getHandle() != 0;
}

void FileExtractManager::closeExtractor() {
  // Only raises the flag and does not wait; the threads may still be writing when this returns.
  m_state = CLOSED;
}

bool FileExtractManager::stopping() const {
  const std::uint32_t state = m_state;
  // COMPLETED is not a reason to stop: it is set only after the helpers have been joined.
  return state == CLOSED || state == FAILED;
}

void FileExtractManager::addSegmentInfo(int segmentIndex) {
  const std::lock_guard lock(m_segmentsMutex);
  // The set makes a segment that is reported twice harmless.
  m_writtenSegments.insert(segmentIndex);
}

// The lock is taken anew for each index, so a long range does not hold up the engine's threads.
// The answer true stays true for the run, because segments are removed only by `clearRun` after
// its join. An empty range, with first above last, counts as present.
bool FileExtractManager::checkAllSegmentsInRange(int first, int last) {
  for (int index = first; index <= last; ++index) {
    const std::lock_guard lock(m_segmentsMutex);
    if (!m_writtenSegments.contains(index)) return false;
  }
  return true;
}

// Marks the segments before raising the flag, so a thread that sees the flag also finds them all.
// With a total of 5000000 bytes and segments of 2097152, the last index is 4999999 / 2097152 = 2,
// and 0 to 2 are inserted. With an unknown total of 0 only the flag is set.
void FileExtractManager::setDownloadComplete() {
  const std::uint64_t total = m_totalSize;
  if (total > 0) {
    const int last = segmentOf(total - 1);
    const std::lock_guard lock(m_segmentsMutex);
    for (int index = 0; index <= last; ++index) m_writtenSegments.insert(index);
  }
  m_downloadComplete = true;
}

void FileExtractManager::copyExtractedFileList(std::map<std::string, bool>& out) const {
  const std::lock_guard lock(m_fileListMutex);
  out = m_extractedFileList;
}

void FileExtractManager::setExtractedSize(std::uint64_t bytes) {
  const std::lock_guard lock(m_byteCountMutex);
  // Adds to the running total rather than replacing it; the three helpers report their bytes here
  // concurrently.
  m_extractedBytes += bytes;
}

std::uint64_t FileExtractManager::getExtractedSize() const {
  const std::lock_guard lock(m_byteCountMutex);
  return m_extractedBytes;
}

// The user data is the manager that the helper passed to `setCallback`. The answer is to continue
// even after a stop was asked for, so an entry under way is finished and the stop takes effect
// between entries.
ZLibCallbackAction FileExtractManager::unzipCallback(ZLibCBData* data) {
  if (data && data->userData) static_cast<FileExtractManager*>(data->userData)->setExtractedSize(data->bytes);
  return kUnzipContinue;
}

bool FileExtractManager::openArchive(UnzipHandler& reader) const {
  // The engine's file of a download in progress; a finished download may have its final name already.
  const std::string finished = m_request.targetFolderPath + "/" + m_request.targetFileName;
  const std::string inProgress = finished + RuskPreference::kTemporaryExtension;
  return reader.openZip2(inProgress.c_str()) || reader.openZip2(finished.c_str());
}

bool FileExtractManager::reopen(UnzipHandler& reader) {
  if (openArchive(reader)) return true;
  // Clearing the flag sends `ThreadProc` back to its opening step on the next pass, instead of
  // using a reader that has no archive.
  m_zipOpened = false;
  return false;
}

std::string FileExtractManager::destinationPath(const std::string& name) const {
  std::string path = m_destination;
  if (!path.ends_with('/')) path += '/';
  return path + name;
}

void FileExtractManager::ThreadProc() {
  pdmLog().debug("Starting the overlapped extraction.");
  std::uint32_t expected = IDLE;
  // A close that came before the thread got going has left CLOSED in the state; the exchange then
  // fails and the thread ends without undoing it.
  if (!m_state.compare_exchange_strong(expected, RUNNING)) return;
  const std::uint64_t total = m_totalSize;
  const int last = total > 0 ? segmentOf(total - 1) : 0;
  while (!stopping()) {
    // The zip end record lies at the file's tail and can straddle two segments. With 4194310 bytes
    // and segments of 2097152, segment 2 holds only 6 bytes, so the 22-byte record begins in
    // segment 1 and both are needed before opening.
    if (!checkAllSegmentsInRange(last, last) || (last >= 1 && !checkAllSegmentsInRange(last - 1, last - 1))) {
      if (!os::Clock::sleep(kSegmentWait)) break;
      continue;
    }
    if (!m_zipOpened) {
      if (openArchive(m_reader)) {
        pdmLog().debug("zip central directory marker is downloaded.");
        m_zipOpened = true;
        m_centralDirectoryDownloaded = false;
      } else if (m_downloadComplete) {
        // The whole file is there and still does not open: it is no archive.
        pdmLog().error(kModule, "failed to open zip file %s", m_request.targetFileName.c_str());
        m_state = FAILED;
        break;
      }
    }
    if (m_zipOpened && !m_centralDirectoryDownloaded) {
      // The tail tells where the directory begins, which may be in an earlier segment. With
      // 9000000 bytes the last segment is 4; a directory at offset 5000000 starts in segment 2, so
      // 2 to 4 must be present.
      const int central = segmentOf(m_reader.getcentralOffset());
      // The reader was opened with only the last segments on disk, and keeps blocks that it read of the rest: it
      // starts again on the file as it is now.
      if ((central > last || checkAllSegmentsInRange(central, last)) && reopen(m_reader)) {
        pdmLog().debug("zip central directory and filelist are downloaded ");
        m_centralDirectoryDownloaded = true;
      }
    }
    if (!m_centralDirectoryDownloaded) {
      if (!os::Clock::sleep(kDirectoryWait)) break;
      continue;
    }
    if (!m_fileListPopulated) {
      if (!populateFileList()) break;
      pdmLog().debug("zip file list is populated");
    }
    extract();
    break;
  }
  m_reader.closeZip();
}

// Checks and records the entries, makes the folders, and works out which segments each file needs.
// It runs in two passes because an entry's end depends on the header offsets of the others.
// Failures set FAILED before returning false, as `ThreadProc` merely leaves its loop.
bool FileExtractManager::populateFileList() {
  struct Listed {
    std::uint64_t localHeaderOffset;
    std::uint64_t compressedSize;
    std::uint64_t position;
    std::uint64_t number;
  };
  std::vector<Listed> files;
  std::vector<std::uint64_t> headerOffsets;
  UZ_FileInfo info{};
  std::uint64_t listed = 0;
  // The counter advances in the loop header, so folders, which leave the body early, are counted
  // too and the total can be compared with the end record.
  for (bool more = m_reader.gotoFirstFile(nullptr); more; more = m_reader.gotoNextFile(nullptr), ++listed) {
    if (!m_reader.getFileInfo(info)) {
      m_state = FAILED;
      return false;
    }
    const std::string name = StringUtils::UTF8ToNative(std::string(info.name));
    const auto described = archive::appleDoubleTarget(name);
    // Names are refused before anything is made on disk for them. When an AppleDouble entry
    // describes another path, that path is held to the same rule against parent components.
    if (name.empty() || name.starts_with('/') || archive::hasParentComponent(name) ||
        (described && archive::hasParentComponent(*described))) {
      pdmLog().error(kModule, "The entry %s would leave the extraction folder", name.c_str());
      m_state = FAILED;
      return false;
    }
    const bool isFolder = name.ends_with('/');
    {
      const std::lock_guard lock(m_fileListMutex);
      m_extractedFileList[name] = isFolder;
    }
    const std::string path = destinationPath(name);
    const bool made = m_reader.createFilePath(path.c_str());
    // Folder headers are recorded as well, since the data of the file before one ends where the
    // folder's header starts.
    headerOffsets.push_back(info.localHeaderOffset);
    if (isFolder) {
      // A mode is never applied through a link that stands in the folder already.
      if (!made || !archive::noLinkBetween(m_destination, path)) {
        pdmLog().error(kModule, "The folder %s cannot be made inside the extraction folder", name.c_str());
        m_state = FAILED;
        return false;
      }
      // The mask keeps the permission bits and drops set-user-ID, set-group-ID and sticky: 04755
      // becomes 0755.
      m_reader.setAttribute(path.c_str(), info.unixMode & 0777);
      continue;
    }
    Listed listed{info.localHeaderOffset, info.compressedSize, 0, 0};
    if (!m_reader.getFileOffset(listed.position, listed.number)) {
      m_state = FAILED;
      return false;
    }
    files.push_back(listed);
  }
  // A directory that ends early (or could not be read) holds fewer entries than its end record counts.
  const std::uint64_t counted = m_reader.getFileCount();
  if (listed != counted) {
    pdmLog().error(kModule, "The archive lists %llu entries where its end record counts %llu",
                   static_cast<unsigned long long>(listed), static_cast<unsigned long long>(counted));
    m_state = FAILED;
    return false;
  }
  // An entry's data is followed by an optional descriptor; it is complete once every byte up to the next local
  // header, or the central directory, is on disk.
  std::sort(headerOffsets.begin(), headerOffsets.end());
  const std::uint64_t central = m_reader.getcentralOffset();
  const std::uint64_t total = m_totalSize;
  for (const Listed& file : files) {
    // Its segments would never come: the directory names bytes that the file does not have.
    if (total != 0 && (file.localHeaderOffset >= total || file.compressedSize > total ||
                       kLocalHeaderSize + file.compressedSize > total - file.localHeaderOffset)) {
      pdmLog().error(kModule, "An entry at %llu of %llu bytes reaches past the archive's end",
                     static_cast<unsigned long long>(file.localHeaderOffset),
                     static_cast<unsigned long long>(file.compressedSize));
      m_state = FAILED;
      return false;
    }
    // The search needs the sorted offsets and finds the first one strictly greater, so the entry's
    // own offset is passed over. With headers at 0 and 3000000, the first entry ends at 3000000
    // and its last byte is in segment 2999999 / 2097152 = 1.
    const auto next = std::upper_bound(headerOffsets.begin(), headerOffsets.end(), file.localHeaderOffset);
    std::uint64_t end = next == headerOffsets.end() ? central : *next;
    // The end is never taken to be before the fixed header plus the compressed data, even when the
    // next offset lies closer. This also keeps `end - 1` from wrapping.
    end = std::max(end, file.localHeaderOffset + kLocalHeaderSize + file.compressedSize);
    auto entry = std::make_unique<LocalFileInfo>();
    entry->positionInCentralDirectory = file.position;
    entry->entryNumber = file.number;
    entry->endSegment = segmentOf(end - 1);
    // The map is ordered by first segment, so the dispatch loop looks at entries near the start of
    // the file first. It also owns the entries; the queues carry plain pointers to them.
    m_entryGroups[segmentOf(file.localHeaderOffset)].entries.push_back(std::move(entry));
  }
  m_fileListPopulated = true;
  return true;
}

// Runs the helpers, feeds them until every entry is queued or the run stops, and joins them before
// returning. The queues and the links are locals that the helpers point to, so no path may leave
// before the joins.
void FileExtractManager::extract() {
  std::vector<Queue> queues(kWorkers);
  Links links;
  std::vector<std::thread> workers;
  workers.reserve(queues.size());
  for (Queue& queue : queues) {
    workers.emplace_back([this, &queue, &links] { FileUnzipHelperThreadProc(&queue, &links); });
  }
  bool stopped = false;
  for (;;) {
    bool everyQueued = true;
    for (auto& [start, group] : m_entryGroups) {
      if (group.allQueued) continue;
      // Assumed true and lowered by an entry that was still unqueued when this pass reached it. An
      // archive with one ready entry therefore takes two passes: the first queues it, the second
      // finds nothing left and ends the loop.
      group.allQueued = true;
      for (const auto& entry : group.entries) {
        if (entry->queued) continue;
        group.allQueued = false;
        everyQueued = false;
        if (checkAllSegmentsInRange(start, static_cast<int>(entry->endSegment))) {
          // The remainder fixes the helper, so an entry is handled by one thread only: entry 7
          // goes to queue 7 % 3 = 1.
          queues[entry->entryNumber % kWorkers].push(entry.get());
          entry->queued = true;
        }
      }
    }
    if (everyQueued || stopping()) break;
    // Asked to stop: the entries queued so far are finished, and the extraction is not.
    if (!os::Clock::sleep(kDispatchInterval)) {
      stopped = true;
      break;
    }
  }
  pdmLog().debug("All are added and waiting for helper threads to complete");
  for (int i = 0; i < kWorkers; ++i) {
    // The null entry ends the helper's loop; without it a helper would keep polling an empty queue
    // and the join would not return.
    queues[i].push(nullptr);
    workers[i].join();
  }
  pdmLog().debug("All helper threads have completed");
  // Leaves before the links and the final state, so a run cut short is not reported as COMPLETED.
  if (stopped) return;
  // A link is checked against every link of the archive, whichever thread found it, and none is made before all
  // passed; one that leads out fails the extraction.
  if (!stopping() && !links.reader.handleSymlinks()) m_state = FAILED;
  std::uint32_t running = RUNNING;
  // The exchange succeeds only from RUNNING, so a FAILED or CLOSED set meanwhile is not
  // overwritten.
  m_state.compare_exchange_strong(running, COMPLETED);
}

bool FileExtractManager::extractEntry(UnzipHandler& reader, const LocalFileInfo& entry, bool reopen) {
  // A reader keeps the blocks it read, and a block read earlier may hold bytes that had not arrived yet: each entry
  // is read from the disk as it is now. A retry opens the file again, in case another took its place.
  const bool ready = reopen ? openArchive(reader) : reader.forgetReads() || openArchive(reader);
  // The position and number were read through the manager's own reader; they fit here because both
  // readers are on the same archive.
  return ready && reader.gotoFile(entry.positionInCentralDirectory, entry.entryNumber) &&
         reader.unzipFile(m_destination.c_str(), false, kEntryMode, true);
}

void FileExtractManager::FileUnzipHelperThreadProc(Queue* queue, Links* links) {
  pdmLog().debug("Starting helper thread function for unzipping %s at %s", m_request.targetFileName.c_str(),
                 m_destination.c_str());
  // Each helper has its own reader, as the position in the archive and the blocks read belong to
  // the reader.
  UnzipHandler reader(nullptr);
  // Only mode 1 is passed on; other values, including the initial -1, become 0.
  reader.m_compressionMode = m_compressionMode == 1 ? 1 : 0;
  if (!openArchive(reader)) {
    // FAILED also ends the dispatch loop and the other helpers, so entries already queued for this
    // thread are not waited for.
    m_state = FAILED;
    pdmLog().error(kModule, "failed to open zip file %s in seperate thread", m_request.targetFileName.c_str());
    return;
  }
  reader.setCallback(unzipCallback, this);
  bool failed = false;
  LocalFileInfo* entry = nullptr;
  while (!stopping()) {
    if (!queue->pop(entry)) {
      os::Clock::sleep(kQueueWait);
      continue;
    }
    if (!entry) break;
    bool extracted = extractEntry(reader, *entry, false);
    // An entry gets one second attempt, after a pause and with the archive opened afresh; a second
    // failure ends the whole run.
    if (!extracted) {
      os::Clock::sleep(kRetryPause);
      pdmLog().warn(kModule, "Error in extracting file position %lu numfile %lu with end segment %lu (retrying)",
                    static_cast<unsigned long>(entry->positionInCentralDirectory),
                    static_cast<unsigned long>(entry->entryNumber), static_cast<unsigned long>(entry->endSegment));
      extracted = extractEntry(reader, *entry, true);
    }
    entry->result = extracted;
    if (!extracted) {
      pdmLog().error(kModule, "Error in extracting file position %lu numfile %lu with end segment %lu",
                     static_cast<unsigned long>(entry->positionInCentralDirectory),
                     static_cast<unsigned long>(entry->entryNumber), static_cast<unsigned long>(entry->endSegment));
      m_state = FAILED;
      failed = true;
      break;
    }
  }
  // The links it recorded are made together with those of the other threads.
  if (!failed && !stopping()) {
    // Helpers finish at different times and share the collecting reader, hence the lock. `extract`
    // uses that reader without it, because by then the helpers have been joined.
    const std::lock_guard lock(links->mutex);
    if (!reader.moveLinksTo(links->reader)) m_state = FAILED;
  }
  reader.closeZip();
  pdmLog().debug("Ending helper thread function for unzipping");
}

}  // namespace norvu::PackageDownloadManager
