#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "download/engine/BaseJob.h"
#include "download/engine/InternalErrorPacket.h"

/// Writes one piece of a segment's buffer into the output file, records it in the resume file, and for the last
/// piece lets the client validate the segment and accounts it as done. Runs on the serializer thread.
class FileSerializerJob : public BaseJob {
public:
  FileSerializerJob(std::uint32_t jobId, DownloadGlobalData* downloadState, DataSegment* segment)
      : BaseJob(jobId, downloadState, segment) {}

  bool initialize(DownloadGlobalData* downloadState, DataSegment* segment);
  bool initialize(DownloadGlobalData* downloadState, DataSegment* segment, std::uint64_t fileOffset,
                  std::uint32_t count, std::uint32_t bufferOffset, bool isLast);
  bool performInitialCheck() const { return m_initialised; }
  /// Counted down once this piece is in the file, so that its download job knows when the buffer is free.
  void trackWith(std::shared_ptr<std::atomic<std::uint32_t>> piecesInFlight) {
    m_piecesInFlight = std::move(piecesInFlight);
  }

  std::uint32_t execute(std::uint32_t threadIndex) override;
  bool forceTerminateJob() override { return true; }
  bool reset() override { return true; }

private:
  bool m_initialised = false;
  std::uint32_t m_bufferOffset = 0;
  std::uint32_t m_count = 0;
  std::uint64_t m_fileOffset = 0;
  bool m_isLast = true;
  InternalErrorPacket m_error;
  std::shared_ptr<std::atomic<std::uint32_t>> m_piecesInFlight;
};
