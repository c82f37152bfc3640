#include "download/engine/DownloadJob.h"

#include <algorithm>

#include "download/engine/DownloadGlobalData.h"
#include "download/engine/FileSerializerJob.h"
#include "download/engine/JobPoolContainer.h"
#include "download/engine/RuskErrorHandler.h"
#include "download/engine/ruskLogger.h"
#include "download/engine/ruskUtilities.h"
#include "os/Clock.h"
#include "os/Stop.h"

namespace {

constexpr auto kReadPause = 10ms;
constexpr std::uint64_t kPieceSize = 262144;
constexpr auto kStreamSilence = 59s;
constexpr auto kDrainPoll = 5ms;
/// Pieces waiting for the serializer beyond which a worker waits before it fetches a new segment, so that memory
/// stays bounded when the disk is slower than the network.
constexpr std::size_t kMaxUnwrittenPieces = 8;

}  // namespace

DownloadJob::DownloadJob(std::uint32_t jobId, DownloadGlobalData* downloadState, DataSegment* segment)
    : BaseJob(jobId, downloadState, segment) {
  // Made here, not on the worker, so that a cancel from another thread always finds it.
  if (downloadState) {
    m_http =
        std::make_unique<HttpCommunicator>(downloadState->getSessionsContainer(), downloadState->getRuskPreference());
  }
}

DownloadJob::~DownloadJob() = default;

bool DownloadJob::initialize(DownloadGlobalData* downloadState, DataSegment* segment, std::uint64_t alreadyDone) {
  if (!downloadState || !segment) {
    ruskLog()->error("DownloadJob", "DownloadJob::initialize : invalid parameters");
    return false;
  }
  m_downloadState = downloadState;
  m_segment = segment;
  m_wholeFile = segment->size == 0;
  m_bytesDone = alreadyDone;
  m_serializedOffset = alreadyDone;
  m_bytesPending = 0;
  m_forceTerminated = false;
  return true;
}

void DownloadJob::reportHttpError() {
  m_downloadState->addErrorPacket(m_http->getCurrentError());
}

std::uint32_t DownloadJob::execute(std::uint32_t threadIndex) {
  // A job that was told to end before its worker ran it stays ended.
  std::uint32_t before = state();
  do {
    if (before == JobStates::TERMINATING) {
      setState(JobStates::STOPPED);
      return JobResults::REQUEUE;
    }
  } while (!m_state.compare_exchange_weak(before, JobStates::RUNNING));
  m_forceTerminated = false;
  m_threadIndex = threadIndex;
  RuskPreference* preferences = m_downloadState->getRuskPreference();
  if (!m_http) m_http = std::make_unique<HttpCommunicator>(m_downloadState->getSessionsContainer(), preferences);
  m_http->init(m_downloadState->getSessionsContainer(), preferences);

  // A rejected segment whose pieces a pause or stop left unwritten starts again from 0 once they are written.
  if (m_rejected && (!drainQueuedPieces() || !restartRejectedSegment())) return endBeforeRequest();

  // A segment of size 0 is a whole-file stream; a 1-byte segment at 0 has its end at 0 too. A stream run again
  // after a failure or a rejected chunk holds its last chunk as its segment, and still starts again from byte 0.
  const bool knownEnd = !m_wholeFile && m_segment && m_segment->size > 0;
  const std::uint64_t startAddress = m_downloadState->getDownloadStartAddress();
  if (knownEnd && m_bytesDone >= m_segment->size) {
    ruskLog()->info("segment (%u)is already downloaded. marking it complete", m_jobId);
    setState(JobStates::STOPPED);
    if (m_segment->start >= startAddress &&
        createSerializationJob(m_segment, m_jobId, 0, m_segment->size, m_segment->start - startAddress, true)) {
      return JobResults::DESTROY;
    }
    if (m_segment->start < startAddress) {
      ruskLog()->error("DownloadJob",
                       "segment's (start Download Address) is greater than file part download preference's (start "
                       "Download Address that mean data will be written at wrong location.");
    }
    ruskLog()->error("DownloadJob", "failed to create a serialization job");
    m_bytesDone = 0;
    m_segment->resetSegmentInfo();
    m_http->cancelCurrentDownload();
    return JobResults::REQUEUE_UNLESS_FATAL;
  }

  JobPoolContainer* jobs = m_downloadState->getJobPoolContainer();
  // A segment that was just rejected waits for the monitor to count the rejection, so that it is fetched no more
  // often than its retries allow.
  while (stillRunning() &&
         (jobs->getJobsCount(SERIALIZATION_JOB) >= kMaxUnwrittenPieces ||
          (m_segment && m_downloadState->holdsSegmentBack(m_downloadState->rejectionNumber(m_segment->index))))) {
    if (!os::Clock::sleep(kDrainPoll)) break;
  }
  // Paused or ended while it waited: nothing has been asked of the server yet.
  if (!stillRunning()) return endBeforeRequest();
  m_downloadState->setDownloadThreadStartTime(threadIndex);
  bool done = false;
  m_ranged = knownEnd && !preferences->isSingleStreamFileDownload;
  if (m_ranged) {
    downloadAllPendingBytesForOneSegment(done);
  } else {
    downloadAllPendingBytesForWholeFile(done);
  }
  m_downloadState->setDownloadThreadEndTime(threadIndex);
  if (done) {
    setState(JobStates::DONE);
    return JobResults::DESTROY;
  }

  m_http->cancelCurrentDownload();
  if (m_rejected) {
    // Paused or ended before its pieces were written, it starts again at its next run.
    if (drainQueuedPieces()) restartRejectedSegment();
    if (m_rejected) return endBeforeRequest();
    setState(JobStates::STOPPED);
    return JobResults::REQUEUE;
  }
  const std::uint32_t state = this->state();
  if (state == JobStates::PAUSE_REQUESTED) {
    ruskLog()->info("the download job (%u) is PAUSED", m_jobId);
    setState(JobStates::STOPPED);
    return JobResults::REQUEUE_PAUSED;
  }
  if (state == JobStates::TERMINATING) {
    setState(JobStates::STOPPED);
    ruskLog()->info("the download job (%u) is cancelled", m_jobId);
    return JobResults::REQUEUE;
  }
  if (state == JobStates::FATAL) return JobResults::REQUEUE_UNLESS_FATAL;
  setState(JobStates::STOPPED);
  ruskLog()->info("the download job (%u) failed to execute. The job state is STOPPED_STATE ", m_jobId);
  const InternalErrorTypes type = m_http->getCurrentError().type;
  if (RuskErrorHandler::IsErrorCategoryFatal(type)) {
    setState(JobStates::FATAL);
    ruskLog()->info("the download job (%u) failed to execute. The job state is ERROR_STATE ", m_jobId);
  } else if (type == http_backoff_error) {
    setState(JobStates::BACKOFF);
    ruskLog()->info("the download job (%u) failed to execute. The job state is PAUSED_STATE ", m_jobId);
    return JobResults::REQUEUE_PAUSED;
  }
  return JobResults::REQUEUE_UNLESS_FATAL;
}

std::uint32_t DownloadJob::endBeforeRequest() {
  const bool paused = state() == JobStates::PAUSE_REQUESTED;
  setState(JobStates::STOPPED);
  return paused ? JobResults::REQUEUE_PAUSED : JobResults::REQUEUE;
}

bool DownloadJob::restartRejectedSegment() {
  if (*m_piecesInFlight > 0) return false;
  // Rewritten from its start: nothing of the rejected bytes may stay counted or recorded.
  m_rejected = false;
  reset();
  RuskPreference* preferences = m_downloadState->getRuskPreference();
  SorrelFileManager* resume = m_downloadState->getSorrelFileManager();
  if (preferences->keepResumeFile && resume->isInitialized()) resume->updateSorrelSegmentData(m_segment->index, 0);
  return true;
}

bool DownloadJob::countRead(RuskHttpReadResult result, std::size_t count, bool& checkedVersion, const char* failure) {
  if (result == HTTP_READ_FAILED || result == HTTP_NOT_INITIALISED) {
    if (!interrupted()) {
      ruskLog()->error("DownloadJob", "%s (%u)", failure, m_jobId);
      reportHttpError();
    }
    return false;
  }
  if (count > 0 && !checkedVersion) {
    checkedVersion = true;
    if (!sameFileVersion()) return false;
  }
  m_downloadState->addBytesRead(count);
  m_bytesDone += count;
  m_bytesPending += count;
  return true;
}

bool DownloadJob::sameFileVersion() {
  // The size request named the version by its ETag, or else by its date. A range must show that version: an answer
  // that shows none (a mirror, say) may hold another, and its bytes would sit beside this version's. A stream is the
  // whole file in one answer, so only a version that it names and that differs is another.
  std::string expectedTag;
  std::string expectedDate;
  m_downloadState->getResponseHeader("ETag", expectedTag);
  m_downloadState->getResponseHeader("Last-Modified", expectedDate);
  std::string answeredTag;
  std::string answeredDate;
  m_http->getResponseHeader("ETag", answeredTag);
  m_http->getResponseHeader("Last-Modified", answeredDate);
  bool same = true;
  if (!expectedTag.empty()) {
    same = ruskUtilities::sameEntityTag(answeredTag, expectedTag) || (!m_ranged && answeredTag.empty());
  } else if (!expectedDate.empty()) {
    same = answeredDate == expectedDate || (!m_ranged && answeredDate.empty());
  }
  if (same) return true;
  ruskLog()->error("DownloadJob",
                   "segment (%u) comes from another version of the file (ETag %s, not %s; date %s, not %s)", m_jobId,
                   answeredTag.c_str(), expectedTag.c_str(), answeredDate.c_str(), expectedDate.c_str());
  InternalErrorPacket changed;
  changed.type = ERROR_HTTP_FATAL;
  changed.platformCode = 412;
  changed.message = "The file has changed on the server.";
  m_downloadState->addErrorPacket(changed);
  setState(JobStates::FATAL);
  return false;
}

bool DownloadJob::downloadAllPendingBytesForOneSegment(bool& done) {
  done = false;
  const std::uint64_t startAddress = m_downloadState->getDownloadStartAddress();
  m_http->expectFileSize(m_downloadState->getRemoteFileSize());
  if (!m_http->initHttpDownload(m_segment->start + m_bytesDone, m_segment->end)) {
    if (!interrupted()) reportHttpError();
    ruskLog()->error("DownloadJob",
                     "downloadAllPendingBytesForOneSegment: failed to init the http downloader for job(%u)", m_jobId);
    return false;
  }
  if (m_segment->bytesPresent == 0 && !m_segment->allocateSegmentBuffer(m_segment->size)) return false;
  if (state() == JobStates::TERMINATING || state() == JobStates::STOPPED) return true;

  const bool fast = m_downloadState->getRuskPreference()->isFastReadMode();
  bool failed = false;
  bool checkedVersion = false;
  while (stillRunning() && !failed && !done) {
    if (!m_downloadState->getRuskPreference()->isFastReadMode() && !os::Clock::sleep(kReadPause)) break;
    std::size_t count = 0;
    const std::uint64_t remaining = m_segment->size - m_bytesDone;
    const RuskHttpReadResult result = m_http->downloadRemainingData(m_segment->buffer.get() + m_bytesDone, count, false,
                                                                    static_cast<std::size_t>(remaining));
    if (count > 0) m_downloadState->setDownloadThreadActivity(m_threadIndex);
    if (!countRead(result, count, checkedVersion, "error in downloading by job")) return false;
    if (result == HTTP_MORE_DATA_AVAILABLE && count > 0 && !fast && m_bytesPending >= kPieceSize) {
      if (!createSerializationJob(m_segment, m_jobId, m_serializedOffset, m_bytesPending,
                                  m_segment->start - startAddress + m_serializedOffset, false)) {
        ruskLog()->error("DownloadJob", "failed to create a partial serialization job for download job(%u)", m_jobId);
        failed = true;
        break;
      }
      m_downloadState->updateThreadDownloadWork(m_threadIndex, m_bytesPending);
      m_serializedOffset += m_bytesPending;
      m_bytesPending = 0;
    } else if (result == HTTP_READ_COMPLETE) {
      done = true;
      if (!callPostDownloadIntercept(m_segment)) {
        m_rejected = true;
        done = false;
        failed = true;
        break;
      }
      const bool queued =
          fast ? createSerializationJob(m_segment, m_jobId, 0, m_segment->size, m_segment->start - startAddress, true)
               : createSerializationJob(m_segment, m_jobId, m_serializedOffset, m_bytesPending,
                                        m_segment->start + m_serializedOffset - startAddress, true);
      if (!queued) {
        ruskLog()->error("DownloadJob", "failed to create the last chunk serialization job for download job(%u)",
                         m_jobId);
        done = false;
        failed = true;
        break;
      }
      m_downloadState->updateThreadDownloadWork(m_threadIndex, m_bytesPending);
    }
    if (state() == JobStates::TERMINATING || state() == JobStates::STOPPED) break;
  }
  return !failed;
}

bool DownloadJob::downloadAllPendingBytesForWholeFile(bool& done) {
  done = false;
  ruskLog()->debug("Inside downloadAllPendingBytesForWholeFile API");
  // A restarted stream begins at byte 0: the pieces of the attempt before are written first, and the file is cut
  // to nothing, so no tail of that attempt stays behind a shorter answer.
  if (!drainQueuedPieces()) return false;
  reset();
  m_downloadState->getFileUtilHandler()->truncate(0);
  if (!m_http->initIndefiniteHttpDownload()) {
    if (!interrupted()) reportHttpError();
    ruskLog()->error("DownloadJob", "failed to init the http downloader for download job(%u)", m_jobId);
    return false;
  }
  m_downloadState->setDownloadThreadActivity(m_threadIndex);
  const std::uint64_t chunk = m_downloadState->getRuskPreference()->segmentSize;
  std::uint32_t k = 0;
  DataSegment* segment = nullptr;
  if (!createNewSegment(0, 0, chunk, segment)) return false;
  m_segment = segment;
  os::Clock::TimePoint lastData = os::Clock::now();
  bool failed = false;
  bool checkedVersion = false;
  while (stillRunning() && !failed && !done) {
    if (!m_downloadState->getRuskPreference()->isFastReadMode() && !os::Clock::sleep(kReadPause)) break;
    std::size_t count = 0;
    const RuskHttpReadResult result = m_http->downloadRemainingData(segment->buffer.get() + m_bytesDone, count, false,
                                                                    static_cast<std::size_t>(chunk - m_bytesDone));
    m_downloadState->setDownloadThreadActivity(m_threadIndex);
    if (count == 0 && result != HTTP_READ_FAILED && os::Clock::now() - lastData > kStreamSilence) {
      ruskLog()->error("DownloadJob", "Inside downloadAllPendingBytesForWholeFile. Single stream call timed-out.");
      InternalErrorPacket silent;
      silent.type = http_timeout_error;
      silent.platformCode = 60;
      silent.message = "Either the server is not responding or the network bandwidth is too low. Try after some time.";
      m_downloadState->addErrorPacket(silent);
      failed = true;
      break;
    }
    if (count > 0) lastData = os::Clock::now();
    if (!countRead(result, count, checkedVersion, "fatal error in downloading by job")) return false;
    const bool full = m_bytesDone == chunk;
    if (result == HTTP_MORE_DATA_AVAILABLE && full) {
      if (!callPostDownloadIntercept(segment)) {
        failed = true;
        break;
      }
      if (!queueStreamChunk(segment, k, "failed to create a partial serialization job")) {
        failed = true;
        break;
      }
      m_serializedOffset += m_bytesPending;
      m_bytesPending = 0;
      m_bytesDone = 0;
      ++k;
      if (!createNewSegment(m_serializedOffset, k, chunk, segment)) {
        failed = true;
        break;
      }
      m_segment = segment;
    } else if (result == HTTP_READ_COMPLETE) {
      if (!endsAtTheKnownSize(m_serializedOffset + m_bytesPending)) {
        failed = true;
        break;
      }
      segment->size = m_bytesPending;
      segment->end = segment->size > 0 ? segment->start + segment->size - 1 : 0;
      if (m_bytesPending > 0 && !callPostDownloadIntercept(segment)) {
        failed = true;
        break;
      }
      if (!queueStreamChunk(segment, k, "failed to create the last chunk serialization job")) {
        failed = true;
        break;
      }
      std::string value;
      m_http->getResponseHeader("ETag", value);
      if (!value.empty()) {
        ruskLog()->debug("ETAG header found in the single stream download.");
        m_downloadState->setResponseHeader("ETag", value);
      }
      m_http->getResponseHeader("Content-Encoding", value);
      if (!value.empty()) {
        ruskLog()->debug("Encoding found in the single stream download response header.");
        m_downloadState->setResponseHeader("Content-Encoding", value);
      }
      done = true;
    }
  }
  // The count of 1 that planning gave this stream.
  if (done) m_downloadState->decrementOutstandingSegments();
  return !failed;
}

bool DownloadJob::endsAtTheKnownSize(std::uint64_t received) {
  // The size request went with the same headers, so it announced the body in the same encoding. Without a size,
  // any length is the file's.
  const std::uint64_t expected = m_downloadState->getBytesToDownload();
  if (expected == 0 || received == expected) return true;
  ruskLog()->error("DownloadJob", "the stream of job (%u) ended at %llu bytes of the %llu that the server announced",
                   m_jobId, static_cast<unsigned long long>(received), static_cast<unsigned long long>(expected));
  InternalErrorPacket cut;
  cut.type = ERROR_HTTP_CONNECTION_ERR;
  cut.platformCode = os::HttpErrorCode::kConnectionDropped;
  cut.message = "The answer ended at another size than the server announced.";
  m_downloadState->addErrorPacket(cut);
  return false;
}

bool DownloadJob::queueStreamChunk(DataSegment* segment, std::uint64_t index, const char* failure) {
  // Counted before it is queued, so that the count cannot touch 0 while this stream goes on.
  m_downloadState->incrementOutstandingSegments();
  if (!createSerializationJob(segment, index, 0, m_bytesPending, m_serializedOffset, true)) {
    m_downloadState->decrementOutstandingSegments();
    ruskLog()->error("DownloadJob", "%s", failure);
    return false;
  }
  m_downloadState->updateThreadDownloadWork(m_threadIndex, m_bytesPending);
  return true;
}

bool DownloadJob::callPostDownloadIntercept(DataSegment* segment) {
  const RuskSegmentRecord record{segment->size, segment->index, segment->buffer.get()};
  if (m_downloadState->callIntercepts(IRuskIntercept::SEGMENT_DOWNLOADED, &record, sizeof record) == 0) return true;
  InternalErrorPacket rejected;
  rejected.type = ERROR_SEGMENT_VALIDATION_FAILURE;
  rejected.platformCode = 417;
  rejected.segmentNumber = m_downloadState->rejectionNumber(segment->index);
  m_downloadState->addErrorPacket(rejected);
  ruskLog()->error("DownloadJob", "download job: failed to validate the segment (%llu)",
                   static_cast<unsigned long long>(segment->index));
  segment->resetSegmentInfo();
  return false;
}

bool DownloadJob::createSerializationJob(DataSegment* segment, std::uint32_t jobId, std::uint64_t bufferOffset,
                                         std::uint64_t count, std::uint64_t fileOffset, bool isLast) {
  auto job = std::make_unique<FileSerializerJob>(jobId, m_downloadState, segment);
  if (!job->initialize(m_downloadState, segment, fileOffset, static_cast<std::uint32_t>(count),
                       static_cast<std::uint32_t>(bufferOffset), isLast)) {
    return false;
  }
  job->trackWith(m_piecesInFlight);
  ++*m_piecesInFlight;
  if (!m_downloadState->getJobPoolContainer()->enqueueJob(std::move(job), SERIALIZATION_JOB)) {
    --*m_piecesInFlight;
    return false;
  }
  return true;
}

bool DownloadJob::drainQueuedPieces() {
  // The serializer may keep failing to write them for as long as the disk stays full, so a pause or a stop must end
  // this wait.
  while (*m_piecesInFlight > 0) {
    if (!stillRunning() || !os::Clock::sleep(kDrainPoll)) return false;
  }
  return true;
}

void DownloadJob::interruptUnlessRunning() {
  const std::uint32_t now = state();
  if ((now == JobStates::PAUSE_REQUESTED || now == JobStates::TERMINATING) && m_http) {
    m_http->interruptCurrentDownload();
  }
}

bool DownloadJob::pauseJob() {
  const bool paused = BaseJob::pauseJob();
  interruptUnlessRunning();
  return paused;
}

bool DownloadJob::resumeJob() {
  // A read that the pause ended cannot be taken back: the job then ends as paused and its worker runs it again.
  if (state() == JobStates::PAUSE_REQUESTED && m_http && m_http->cancelled()) return true;
  return BaseJob::resumeJob();
}

bool DownloadJob::terminateJob() {
  BaseJob::terminateJob();
  interruptUnlessRunning();
  return true;
}

bool DownloadJob::forceTerminateJob() {
  const std::uint32_t state = this->state();
  if (state != JobStates::STOPPED && state != JobStates::DONE) {
    ruskLog()->info("forcing to terminate the download job (%u)", m_jobId);
    m_forceTerminated = true;
    if (m_http) m_http->cancelCurrentDownload();
  }
  setState(state == JobStates::STOPPED || state == JobStates::DONE ? JobStates::STOPPED : JobStates::TERMINATING);
  return true;
}

bool DownloadJob::reset() {
  m_bytesDone = 0;
  m_bytesPending = 0;
  m_serializedOffset = 0;
  if (m_segment) m_segment->resetSegmentInfo();
  m_forceTerminated = false;
  return true;
}

bool DownloadJob::createNewSegment(std::uint64_t start, std::uint64_t index, std::uint64_t size, DataSegment*& out) {
  if (!m_downloadState->getSegmentMemoryPool()->createNextSegmentInPool(index, &out) || !out) {
    ruskLog()->error("DownloadJob", "DownloadJob::getNewSegment : failed to create a new segment");
    return false;
  }
  out->init(start, size, index);
  return out->allocateSegmentBuffer(size);
}
