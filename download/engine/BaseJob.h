#pragma once

#include <atomic>
#include <cstdint>

class DownloadGlobalData;
class DataSegment;

/// Which queue a job belongs to.
enum JobType : std::uint32_t { DOWNLOAD_JOB = 0, SERIALIZATION_JOB = 1, INVALID_JOB_TYPE = 2 };

/// The states of a job.
namespace JobStates {
inline constexpr std::uint32_t PAUSE_REQUESTED = 0;
inline constexpr std::uint32_t IDLE = 1;
inline constexpr std::uint32_t TERMINATING = 2;
inline constexpr std::uint32_t STOPPED = 3;
inline constexpr std::uint32_t RUNNING = 4;
inline constexpr std::uint32_t DONE = 5;
inline constexpr std::uint32_t FATAL = 7;
/// The server asked for a wait; the worker idles until the monitor resumes it.
inline constexpr std::uint32_t BACKOFF = 8;
}  // namespace JobStates

/// What a worker does with a job once `execute` has returned.
namespace JobResults {
inline constexpr std::uint32_t DESTROY = 0;
/// Queued again, unless the job failed for good (state 7).
inline constexpr std::uint32_t REQUEUE_UNLESS_FATAL = 1;
/// Queued again; a job in back-off also idles its worker.
inline constexpr std::uint32_t REQUEUE_PAUSED = 2;
inline constexpr std::uint32_t REQUEUE = 3;
}  // namespace JobResults

/// A unit of work that a worker thread takes from its queue. `execute` runs on the worker without any lock; the
/// other operations reach it from other threads through the state word, which is why it is atomic.
class BaseJob {
public:
  BaseJob(std::uint32_t jobId, DownloadGlobalData* downloadState, DataSegment* segment)
      : m_jobId(jobId), m_downloadState(downloadState), m_segment(segment) {}
  virtual ~BaseJob() = default;
  BaseJob(const BaseJob&) = delete;
  BaseJob& operator=(const BaseJob&) = delete;

  virtual std::uint32_t execute(std::uint32_t threadIndex) = 0;
  /// A running job is asked to pause; an idle, failed or waiting one becomes idle; a stopped or done one refuses.
  virtual bool pauseJob();
  /// Withdraws a pause that the job has not yet seen.
  virtual bool resumeJob();
  /// A stopped or done job stays stopped; any other is asked to end.
  virtual bool terminateJob();
  virtual bool forceTerminateJob() = 0;
  virtual bool reset() = 0;

  std::uint32_t jobId() const { return m_jobId; }
  std::uint32_t state() const { return m_state.load(); }
  void setState(std::uint32_t state) { m_state.store(state); }
  DataSegment* segment() const { return m_segment; }

protected:
  const std::uint32_t m_jobId;
  std::atomic<std::uint32_t> m_state = JobStates::IDLE;
  DownloadGlobalData* m_downloadState;
  DataSegment* m_segment;
};
