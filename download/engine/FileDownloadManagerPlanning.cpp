#include "download/engine/FileDownloadManager.h"
#include "download/engine/ruskLogger.h"

namespace {
/// How many full segments at the end go first with tail-first ordering.
constexpr std::uint64_t kTailSegments = 5;
}  // namespace

int FileDownloadManager::createSingleJobForIndefiniteFileSizeDownload() {
  RuskSegmentMemoryPool* pool = m_data.getSegmentMemoryPool();
  DataSegment* segment = nullptr;
  if (!pool->reserveSize(1) || !pool->createAndGetSegmentFromPool(0, &segment) || !segment) {
    ruskLog()->error("FileDownloadManager", "failed to create a new segment");
    return -2;
  }
  segment->init(0, 0, 0);
  if (!m_data.createAndAddDownloadingJob(segment, 0, 0, false)) return -2;
  m_data.setOutstandingSegments(1);
  ruskLog()->info("number of segments created %d", 1);
  return 0;
}

int FileDownloadManager::createJobsForFileOnServer() {
  const RuskPreference* preferences = m_data.getRuskPreference();
  const std::uint64_t total = m_data.getBytesToDownload();
  if (total == 0 || preferences->isSingleStreamFileDownload) return createSingleJobForIndefiniteFileSizeDownload();
  const std::uint64_t start = m_data.getDownloadStartAddress();
  const std::uint64_t size = preferences->segmentSize;
  ruskLog()->info("Segment Size for current session is %llu", static_cast<unsigned long long>(size));
  const std::uint64_t full = total / size;
  RuskSegmentMemoryPool* pool = m_data.getSegmentMemoryPool();
  pool->reserveSize(full + 1);
  int answer = 0;
  const bool tailFirst = preferences->tailSegmentsFirst;
  for (std::uint64_t i = 0; i < full; ++i) {
    DataSegment* segment = nullptr;
    if (!pool->createAndGetSegmentFromPool(i, &segment) || !segment) {
      ruskLog()->error("FileDownloadManager", "failed to create a new segment");
      return -2;
    }
    segment->init(start + i * size, size, i);
    if (!m_data.createAndAddDownloadingJob(segment, static_cast<unsigned>(i), 0,
                                           tailFirst && i + kTailSegments >= full)) {
      pool->freeSegmentInPool(i);
      answer = -2;
    }
  }
  std::uint64_t segments = full;
  if (total % size != 0) {
    DataSegment* segment = nullptr;
    if (!pool->createAndGetSegmentFromPool(full, &segment) || !segment) {
      ruskLog()->error("FileDownloadManager", "failed to create the last segment");
      return -2;
    }
    segment->init(start + full * size, total - full * size, full);
    if (!m_data.createAndAddDownloadingJob(segment, static_cast<unsigned>(full), 0, tailFirst)) answer = -2;
    ++segments;
  }
  m_data.setOutstandingSegments(segments);
  ruskLog()->info("number of segments created %llu", static_cast<unsigned long long>(segments));
  return answer;
}

int FileDownloadManager::createJobsForFileOnLocalDisk() {
  const RuskPreference* preferences = m_data.getRuskPreference();
  const std::uint64_t total = m_data.getBytesToDownload();
  const std::uint64_t start = m_data.getDownloadStartAddress();
  const std::uint64_t size = preferences->segmentSize;
  const std::uint64_t full = size ? total / size : 0;
  RuskSegmentMemoryPool* pool = m_data.getSegmentMemoryPool();
  SorrelFileManager* resume = m_data.getSorrelFileManager();
  RuskFileUtil* output = m_data.getFileUtilHandler();
  pool->reserveSize(full + 1);
  ruskLog()->info("num of jobs to be created is %llu", static_cast<unsigned long long>(full));
  int answer = 0;
  std::uint64_t jobs = 0;
  const std::uint64_t last = size ? total % size : 0;
  for (std::uint64_t i = 0; i <= full; ++i) {
    const std::uint64_t length = i < full ? size : last;
    if (length == 0) break;
    std::uint64_t recorded = 0;
    resume->getBytesDownloadedForSegment(i, recorded);
    // Only the segment's own length says that it is on disk: a last segment recorded at a full segment's length or
    // at the whole download's is a damaged record, and its bytes were never written.
    if (recorded == length) {
      ruskLog()->debug("already downloaded bytes for segment %llu is %llu", static_cast<unsigned long long>(i),
                       static_cast<unsigned long long>(recorded));
      m_data.addBytesDownloaded(length);
      continue;
    }
    // A record beyond its segment comes from a damaged file: the segment is taken as not downloaded.
    if (recorded > length) recorded = 0;
    DataSegment* segment = nullptr;
    if (!pool->createAndGetSegmentFromPool(i, &segment) || !segment) return -2;
    segment->init(start + i * size, length, i);
    if (recorded > 0) {
      ruskLog()->debug("partially downloaded bytes for segment %llu is %llu", static_cast<unsigned long long>(i),
                       static_cast<unsigned long long>(recorded));
      segment->bytesPresent = recorded;
      if (!segment->allocateSegmentBuffer(length) ||
          !output->readSegment(i * size, segment->buffer.get(), static_cast<std::uint32_t>(recorded))) {
        return -2;
      }
    }
    if (!m_data.createAndAddDownloadingJob(segment, static_cast<unsigned>(i), recorded, false)) {
      pool->freeSegmentInPool(i);
      answer = -2;
      continue;
    }
    ++jobs;
  }
  const RuskProgressStruct progress = m_data.getProgress();
  m_data.callIntercepts(IRuskIntercept::DOWNLOAD_PROGRESS, &progress, sizeof progress);
  ruskLog()->info("number of jobs created when resuming from disk  are %llu", static_cast<unsigned long long>(jobs));
  m_data.setOutstandingSegments(jobs);
  return answer;
}
