#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "download/engine/BaseJob.h"
#include "download/engine/JobPoolContainer.h"
#include "os/Condition.h"

/// The states of a worker.
namespace WorkerStates {
inline constexpr std::uint32_t PAUSE_REQUESTED = 0;
inline constexpr std::uint32_t IDLE = 1;
inline constexpr std::uint32_t TERMINATING = 2;
inline constexpr std::uint32_t STOPPED = 3;
inline constexpr std::uint32_t RUNNING = 4;
}  // namespace WorkerStates

/// One thread that takes jobs of one type from the pool and runs them. Its owner (the thread pool, or the manager
/// for the serializer) starts it with `run`, ends it with `terminate` and `waitTillTerminate`, and destroys it.
/// Any thread may pause, resume or cancel it.
class WorkerThread {
public:
  WorkerThread() = default;
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  bool init(JobType type, JobPoolContainer* pool);
  virtual bool run();
  virtual bool pause();
  virtual bool resume();
  virtual bool terminate();
  virtual int getCurrentJobHealthTime() { return 1; }

  /// Ends the job (forcing it after about 3 s, giving up after about 10 s) and joins the thread.
  bool waitTillTerminate();
  void cancelCurrentJob();
  bool changeJob(std::unique_ptr<BaseJob> job);
  void closeThreadHandle(std::uint32_t index);

  std::uint32_t getThreadID() const { return m_threadIndex.load(); }
  void setThreadID(std::uint32_t index) { m_threadIndex.store(index); }
  std::uint32_t state() const { return m_state.load(); }

private:
  bool createThread();
  /// Sets the worker's state and passes the change on to its job.
  bool moveTo(std::uint32_t state, const char* message, bool (BaseJob::*tellJob)());
  void threadProc();
  /// Puts a job back at the front of its own queue.
  void requeue(std::unique_ptr<BaseJob> job);
  /// Sleeps up to `duration`, or less when the worker's state or queue changes.
  void idle(std::chrono::milliseconds duration);
  /// Sleeps up to `duration`, or less when the worker is paused or ended.
  void rest(std::chrono::milliseconds duration);

  bool m_initialised = false;
  std::mutex m_mutex;  // guards m_job and every call into it from outside the worker loop
  std::jthread m_thread;
  std::unique_ptr<BaseJob> m_job;
  /// The job that `execute` runs at the moment; m_job keeps owning it.
  std::atomic<bool> m_executing = false;
  JobType m_type = INVALID_JOB_TYPE;
  JobPoolContainer* m_pool = nullptr;
  std::atomic<std::uint32_t> m_state = WorkerStates::IDLE;
  std::atomic<std::uint32_t> m_threadIndex = 0;
  os::Condition m_changed;
};
