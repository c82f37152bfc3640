#include "download/engine/JobPoolContainer.h"

#include "download/engine/ruskLogger.h"

JobPoolContainer::Queue* JobPoolContainer::queue(JobType type) {
  return type < m_queues.size() ? &m_queues[type] : nullptr;
}

const JobPoolContainer::Queue* JobPoolContainer::queue(JobType type) const {
  return type < m_queues.size() ? &m_queues[type] : nullptr;
}

bool JobPoolContainer::enqueueJob(std::unique_ptr<BaseJob> job, JobType type) {
  return add(std::move(job), type, false, "JobPoolContainer::enqueueJob : invalid parameters. ");
}

bool JobPoolContainer::enqueueJobAtFront(std::unique_ptr<BaseJob> job, JobType type) {
  return add(std::move(job), type, true, "JobPoolContainer::enqueueJobAtFront : invalid parameters. ");
}

bool JobPoolContainer::add(std::unique_ptr<BaseJob> job, JobType type, bool atFront, const char* refusal) {
  Queue* target = queue(type);
  if (!job || !target) {
    ruskLog()->error("JobPoolContainer", "%s", refusal);
    return false;
  }
  {
    const std::lock_guard lock(target->mutex);
    if (atFront) {
      target->jobs.push_front(std::move(job));
    } else {
      target->jobs.push_back(std::move(job));
    }
  }
  m_queued.notifyAll();
  return true;
}

std::unique_ptr<BaseJob> JobPoolContainer::popNextJob(JobType type) {
  Queue* source = queue(type);
  if (!source) {
    ruskLog()->error("JobPoolContainer", "JobPoolContainer::popNextJob : invalid parameters. ");
    return nullptr;
  }
  const std::lock_guard lock(source->mutex);
  if (source->jobs.empty()) return nullptr;
  std::unique_ptr<BaseJob> job = std::move(source->jobs.front());
  source->jobs.pop_front();
  return job;
}

std::size_t JobPoolContainer::getJobsCount(JobType type) const {
  const Queue* source = queue(type);
  if (!source) return 0;
  const std::lock_guard lock(source->mutex);
  return source->jobs.size();
}

void JobPoolContainer::clearAllQueues() {
  for (const JobType type : {DOWNLOAD_JOB, SERIALIZATION_JOB}) {
    // Each job is destroyed outside the lock: a job's destructor may touch the queues.
    while (std::unique_ptr<BaseJob> job = popNextJob(type)) job.reset();
  }
}

bool JobPoolContainer::waitForJob(JobType type, os::Clock::TimePoint deadline) {
  std::mutex unused;
  std::unique_lock lock(unused);
  return m_queued.waitUntil(lock, deadline, [&] { return getJobsCount(type) > 0; });
}
