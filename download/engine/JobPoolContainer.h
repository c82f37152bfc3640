#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "download/engine/BaseJob.h"
#include "os/Clock.h"
#include "os/Condition.h"

/// The two job queues of a download, one per job type; each has its own lock and owns the jobs in it. Any thread.
class JobPoolContainer {
public:
  JobPoolContainer() = default;
  ~JobPoolContainer() { clearAllQueues(); }
  JobPoolContainer(const JobPoolContainer&) = delete;
  JobPoolContainer& operator=(const JobPoolContainer&) = delete;

  bool enqueueJob(std::unique_ptr<BaseJob> job, JobType type);
  bool enqueueJobAtFront(std::unique_ptr<BaseJob> job, JobType type);
  /// The front job, or null when the queue is empty.
  std::unique_ptr<BaseJob> popNextJob(JobType type);
  std::size_t getJobsCount(JobType type) const;
  void clearAllQueues();

  /// Waits until a job of `type` is queued, `deadline` passes or the calling thread is asked to stop.
  bool waitForJob(JobType type, os::Clock::TimePoint deadline);
  /// Wakes the threads waiting for jobs, as when a stop needs them to look again.
  void wakeAll() { m_queued.notifyAll(); }

private:
  struct Queue {
    mutable std::mutex mutex;  // guards `jobs`
    std::deque<std::unique_ptr<BaseJob>> jobs;
  };
  bool add(std::unique_ptr<BaseJob> job, JobType type, bool atFront, const char* refusal);
  Queue* queue(JobType type);
  const Queue* queue(JobType type) const;

  std::array<Queue, 2> m_queues;
  os::Condition m_queued;
};
