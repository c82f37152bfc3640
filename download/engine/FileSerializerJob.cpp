#include "download/engine/FileSerializerJob.h"

#include "download/engine/DownloadGlobalData.h"
#include "download/engine/ruskLogger.h"

bool FileSerializerJob::initialize(DownloadGlobalData* downloadState, DataSegment* segment) {
  if (!downloadState || !segment) {
    ruskLog()->error("FileSerializerJob", "DownloadJob::initialize : invalid parameters");
    return false;
  }
  m_downloadState = downloadState;
  m_segment = segment;
  m_initialised = true;
  return true;
}

bool FileSerializerJob::initialize(DownloadGlobalData* downloadState, DataSegment* segment, std::uint64_t fileOffset,
                                   std::uint32_t count, std::uint32_t bufferOffset, bool isLast) {
  if (!initialize(downloadState, segment)) return false;
  m_fileOffset = fileOffset;
  m_count = count;
  m_bufferOffset = bufferOffset;
  m_isLast = isLast;
  return true;
}

std::uint32_t FileSerializerJob::execute(std::uint32_t) {
  if (!m_initialised) return JobResults::REQUEUE_UNLESS_FATAL;
  setState(JobStates::RUNNING);
  RuskFileUtil* output = m_downloadState->getFileUtilHandler();
  if (!output->writeSegment(m_fileOffset, m_segment->buffer.get() + m_bufferOffset, m_count)) {
    m_error = output->getLastError();
    m_downloadState->addErrorPacket(m_error);
    ruskLog()->error("FileSerializerJob", "the fileS job (%u) failed to execute ", m_jobId);
    setState(JobStates::STOPPED);
    return JobResults::REQUEUE_UNLESS_FATAL;
  }
  RuskPreference* preferences = m_downloadState->getRuskPreference();
  SorrelFileManager* resume = m_downloadState->getSorrelFileManager();
  const bool recordsProgress = preferences->keepResumeFile && !preferences->isSingleStreamFileDownload;
  if (recordsProgress && resume->isInitialized()) {
    resume->updateSorrelSegmentData(m_segment->index, std::uint64_t{m_bufferOffset} + m_count);
  }
  if (m_isLast) {
    const RuskSegmentRecord record{m_segment->size, m_segment->index, m_segment->buffer.get()};
    if (m_downloadState->callIntercepts(IRuskIntercept::SEGMENT_WRITTEN, &record, sizeof record) != 0) {
      InternalErrorPacket rejected;
      rejected.type = ERROR_SEGMENT_VALIDATION_FAILURE;
      rejected.platformCode = 417;
      rejected.segmentNumber = m_downloadState->rejectionNumber(m_segment->index);
      m_downloadState->addErrorPacket(rejected);
      ruskLog()->error("FileSerializerJob", "failed to validate the segment (%llu)",
                       static_cast<unsigned long long>(m_segment->index));
      m_segment->resetSegment();
      if (!m_downloadState->createAndAddDownloadingJob(m_segment, static_cast<unsigned>(m_segment->index), 0, true)) {
        ruskLog()->error("FileSerializerJob", "failed to create a new downloading job. Fatal Error");
      }
      if (recordsProgress && resume->isInitialized()) resume->updateSorrelSegmentData(m_segment->index, 0);
    } else {
      m_downloadState->addBytesDownloaded(m_segment->size);
      m_downloadState->getSegmentMemoryPool()->freeSegmentInPool(m_segment->index);
      m_segment = nullptr;
      m_downloadState->decrementOutstandingSegments();
    }
  }
  if (m_piecesInFlight) --*m_piecesInFlight;
  setState(JobStates::DONE);
  return JobResults::DESTROY;
}
