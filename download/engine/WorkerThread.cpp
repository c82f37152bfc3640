#include "download/engine/WorkerThread.h"

#include "download/engine/ruskLogger.h"
#include "os/Clock.h"
#include "os/Stop.h"

namespace {

constexpr auto kIdleSleep = 100ms;
constexpr auto kTerminatePoll = 10ms;
constexpr int kForcePoll = 300;
constexpr int kGiveUpPoll = 1000;

}  // namespace

WorkerThread::~WorkerThread() {
  closeThreadHandle(m_threadIndex);
}

bool WorkerThread::init(JobType type, JobPoolContainer* pool) {
  if (type >= INVALID_JOB_TYPE || !pool) {
    ruskLog()->error("WorkerThread", "WorkerThread::init : invalid paramters");
    return false;
  }
  m_type = type;
  m_pool = pool;
  m_initialised = true;
  return true;
}

bool WorkerThread::run() {
  if (!m_initialised) {
    ruskLog()->error("WorkerThread", "Thread is not initialized, so it cannot run");
    return false;
  }
  m_state = WorkerStates::IDLE;
  return createThread();
}

bool WorkerThread::createThread() {
  if (m_thread.joinable()) {
    ruskLog()->info("thread (%u) is already running. Closing it first", getThreadID());
    waitTillTerminate();
    m_state = WorkerStates::IDLE;
  }
  try {
    m_thread = std::jthread([this](const std::stop_token& stop) {
      const os::StopScope scope(stop);
      threadProc();
    });
  } catch (const std::system_error& error) {
    ruskLog()->error("WorkerThread", "failed to create a new thread. Fatal Error. %d", error.code().value());
    return false;
  }
  m_threadIndex = 0;
  return true;
}

bool WorkerThread::pause() {
  return moveTo(WorkerStates::PAUSE_REQUESTED, "pausing the thread (%u)", &BaseJob::pauseJob);
}

bool WorkerThread::resume() {
  return moveTo(WorkerStates::RUNNING, "running the thread (%u)", &BaseJob::resumeJob);
}

bool WorkerThread::moveTo(std::uint32_t state, const char* message, bool (BaseJob::*tellJob)()) {
  if (!m_initialised || m_state == WorkerStates::STOPPED) {
    ruskLog()->info("thread is either stopped or not initialized");
    return false;
  }
  m_state = state;
  ruskLog()->debug(message, getThreadID());
  {
    const std::lock_guard lock(m_mutex);
    if (m_job) (m_job.get()->*tellJob)();
  }
  m_changed.notifyAll();
  return true;
}

bool WorkerThread::terminate() {
  if (!m_initialised || m_state == WorkerStates::STOPPED) return true;
  m_state = WorkerStates::TERMINATING;
  {
    const std::lock_guard lock(m_mutex);
    if (m_job) m_job->terminateJob();
  }
  m_changed.notifyAll();
  return true;
}

bool WorkerThread::waitTillTerminate() {
  if (!m_initialised) return true;
  m_state = WorkerStates::TERMINATING;
  m_changed.notifyAll();
  {
    const std::lock_guard lock(m_mutex);
    if (m_job) {
      m_job->terminateJob();
      // What counts is that `execute` has returned: a job may also end failed or waiting, not only stopped or done.
      for (int poll = 1; m_executing; ++poll) {
        if (poll == kForcePoll) {
          ruskLog()->info("forcing the job (%u) to terminate.", m_job->jobId());
          m_job->forceTerminateJob();
        }
        if (poll == kGiveUpPoll) {
          ruskLog()->error("WorkerThread", "job (%u) is still not terminated. Closing the thread handle now",
                           m_job->jobId());
          break;
        }
        const os::StopScope shielded;
        os::Clock::sleep(kTerminatePoll);
      }
    }
  }
  closeThreadHandle(getThreadID());
  m_state = WorkerStates::STOPPED;
  return true;
}

void WorkerThread::cancelCurrentJob() {
  const std::lock_guard lock(m_mutex);
  if (m_job) m_job->forceTerminateJob();
}

bool WorkerThread::changeJob(std::unique_ptr<BaseJob> job) {
  const std::lock_guard lock(m_mutex);
  m_job = std::move(job);
  return true;
}

void WorkerThread::closeThreadHandle(std::uint32_t index) {
  if (!m_thread.joinable()) return;
  ruskLog()->debug("trying to close the thread handle (%u)", index);
  m_thread.request_stop();
  m_changed.notifyAll();
  if (m_pool) m_pool->wakeAll();
  try {
    m_thread.join();
  } catch (const std::system_error&) {
    ruskLog()->error("WorkerThread", "failed to join with the current worker thread (%u)", index);
  }
}

void WorkerThread::idle(std::chrono::milliseconds duration) {
  std::mutex unused;
  std::unique_lock lock(unused);
  const std::uint32_t seen = m_state;
  if (seen == WorkerStates::RUNNING) {
    m_pool->waitForJob(m_type, os::Clock::after(duration));
  } else {
    m_changed.waitFor(lock, duration, [&] { return m_state != seen; });
  }
}

void WorkerThread::rest(std::chrono::milliseconds duration) {
  std::mutex unused;
  std::unique_lock lock(unused);
  m_changed.waitFor(lock, duration, [&] { return m_state != WorkerStates::RUNNING; });
}

void WorkerThread::requeue(std::unique_ptr<BaseJob> job) {
  if (job) m_pool->enqueueJobAtFront(std::move(job), m_type);
}

void WorkerThread::threadProc() {
  if (m_state == WorkerStates::STOPPED) return;
  for (;;) {
    const std::uint32_t state = m_state;
    if (state == WorkerStates::TERMINATING || state == WorkerStates::STOPPED || os::stopRequested()) break;
    if (state == WorkerStates::PAUSE_REQUESTED) {
      std::uint32_t expected = WorkerStates::PAUSE_REQUESTED;
      m_state.compare_exchange_strong(expected, WorkerStates::IDLE);
      continue;
    }
    if (state == WorkerStates::IDLE) {
      idle(kIdleSleep);
      continue;
    }
    BaseJob* job = nullptr;
    {
      const std::lock_guard lock(m_mutex);
      if (!m_job || m_job->state() == JobStates::DONE) {
        m_job.reset();
        m_job = m_pool->popNextJob(m_type);
      }
      job = m_job.get();
      if (job) m_executing = true;
    }
    if (!job) {
      idle(kIdleSleep);
      continue;
    }
    if (m_state != WorkerStates::RUNNING) {
      m_executing = false;
      continue;
    }
    const std::uint32_t result = job->execute(getThreadID());
    m_executing = false;
    std::unique_ptr<BaseJob> finished;
    {
      const std::lock_guard lock(m_mutex);
      finished = std::move(m_job);
    }
    const std::uint32_t jobState = finished->state();
    if (result == JobResults::DESTROY) {
      finished.reset();
    } else if (result == JobResults::REQUEUE_UNLESS_FATAL && jobState == JobStates::FATAL) {
      finished.reset();
    } else {
      requeue(std::move(finished));
      // A job that failed is not run again at once: the errors it reports are handled only twice a second.
      if (result == JobResults::REQUEUE_UNLESS_FATAL) rest(kIdleSleep);
      if (result == JobResults::REQUEUE_PAUSED && jobState == JobStates::BACKOFF) {
        std::uint32_t running = WorkerStates::RUNNING;
        m_state.compare_exchange_strong(running, WorkerStates::IDLE);
      }
    }
  }
  std::unique_ptr<BaseJob> left;
  {
    const std::lock_guard lock(m_mutex);
    left = std::move(m_job);
  }
  requeue(std::move(left));
}
