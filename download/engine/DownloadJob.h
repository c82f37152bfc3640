#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "download/engine/BaseJob.h"
#include "download/engine/HttpCommunicator.h"

/// Fetches the missing bytes of one segment, or the whole file as one stream, into memory and hands every finished
/// piece to the serializer. Runs on a downloader thread; pause, terminate and force-terminate reach it through its
/// state word and by cancelling its request, which the read loop sees after every read.
class DownloadJob : public BaseJob {
public:
  DownloadJob(std::uint32_t jobId, DownloadGlobalData* downloadState, DataSegment* segment);
  ~DownloadJob() override;

  bool initialize(DownloadGlobalData* downloadState, DataSegment* segment, std::uint64_t alreadyDone);

  std::uint32_t execute(std::uint32_t threadIndex) override;
  /// Also ends the read in progress at once: a server that has gone silent holds up no pause or stop.
  bool pauseJob() override;
  /// A pause whose read was already ended stands; the job is run again from where it was.
  bool resumeJob() override;
  bool terminateJob() override;
  bool forceTerminateJob() override;
  bool reset() override;

  bool createNewSegment(std::uint64_t start, std::uint64_t index, std::uint64_t size, DataSegment*& out);
  std::uint64_t bytesDone() const { return m_bytesDone; }

private:
  bool downloadAllPendingBytesForOneSegment(bool& done);
  bool downloadAllPendingBytesForWholeFile(bool& done);
  /// Raises the segment-downloaded intercept; false when the client rejects the segment.
  bool callPostDownloadIntercept(DataSegment* segment);
  /// Queues the bytes pending of the whole-file stream's current chunk for writing; false, logging `failure`, when it
  /// cannot.
  bool queueStreamChunk(DataSegment* segment, std::uint64_t index, const char* failure);
  /// Whether a stream that ended after `received` bytes brought the whole file that the server announced; an end
  /// anywhere else is reported as a dropped connection.
  bool endsAtTheKnownSize(std::uint64_t received);
  /// Queues one piece of `segment` for the serializer, counted as in flight until it is written.
  bool createSerializationJob(DataSegment* segment, std::uint32_t jobId, std::uint64_t bufferOffset,
                              std::uint64_t count, std::uint64_t fileOffset, bool isLast);
  /// Waits until every piece queued so far is in the file, as before its buffer is reused. False when the job was
  /// paused or ended first: the pieces are still queued then, and the buffer must stay as it is.
  bool drainQueuedPieces();
  /// Starts a rejected segment again from 0 once none of its pieces is waiting to be written; false until then.
  bool restartRejectedSegment();
  /// The answer of a run that ends before it asked the server for anything.
  std::uint32_t endBeforeRequest();
  /// Ends the read in progress when the job is no longer running.
  void interruptUnlessRunning();
  /// Counts the `count` bytes of one read of the stream. False when the read failed (reported, and `failure` logged,
  /// unless the job was stopped or paused) or when its first bytes come from another version of the file.
  bool countRead(RuskHttpReadResult result, std::size_t count, bool& checkedVersion, const char* failure);
  /// False, with a report, when the answer comes from another version of the file than the download's.
  bool sameFileVersion();
  void reportHttpError();
  bool stillRunning() const { return state() == JobStates::RUNNING; }
  /// The job was paused, ended or forced to end: a read that fails now reports nothing.
  bool interrupted() const { return m_forceTerminated || !stillRunning(); }

  std::atomic<bool> m_forceTerminated = false;
  std::uint32_t m_threadIndex = 0;
  std::unique_ptr<HttpCommunicator> m_http;
  std::uint64_t m_bytesDone = 0;
  std::uint64_t m_bytesPending = 0;
  std::uint64_t m_serializedOffset = 0;
  std::shared_ptr<std::atomic<std::uint32_t>> m_piecesInFlight = std::make_shared<std::atomic<std::uint32_t>>(0);
  /// The segment was rejected by the client: it starts again from 0 once its queued pieces are written.
  bool m_rejected = false;
  /// Planned as the whole file in one stream. The stream replaces the job's segment with its chunks, so the segment
  /// no longer tells.
  bool m_wholeFile = false;
  /// This run asks for a range of the file, not for the whole file as a stream.
  bool m_ranged = false;
};
