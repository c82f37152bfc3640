#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "download/engine/JobPoolContainer.h"
#include "download/engine/WorkerThread.h"

/// The downloader threads of one download, by index; some active (running jobs), the others idle. The manager and
/// the monitor drive it; its lock is taken after the manager's and before a worker's.
class RuskThreadPool {
public:
  explicit RuskThreadPool(JobPoolContainer& jobs) : m_jobs(jobs) {}
  ~RuskThreadPool() { terminateAllThreads(); }
  RuskThreadPool(const RuskThreadPool&) = delete;
  RuskThreadPool& operator=(const RuskThreadPool&) = delete;

  /// Replaces the threads by `count` idle ones.
  bool initThreads(std::uint32_t count);
  /// While the pool is paused, activating marks a thread active and leaves it idle until the pool is resumed: the
  /// monitor may activate threads after a client's pause has begun.
  void activateAllThreads();
  void activateNextThread();
  void deactivateNextThread();
  /// Pauses every thread and waits until each is idle; the pool stays paused until one of the two resumes below.
  void pauseAllThreads();
  void resumeAllThreads();
  void resumeAllActiveThreads();
  /// Resumes the active threads unless the pool is paused (after a server's back-off, which a pause outranks).
  void resumeActiveThreadsUnlessPaused();
  void resumeThread(std::uint32_t index);
  void cancelThreadCurrentJob(std::uint32_t index);
  void terminateAllThreads();

  std::uint32_t getActiveThreadCount() const;
  bool addOneThread() { return false; }
  /// The state of the worker with that index; false when there is none.
  bool workerState(std::uint32_t index, std::uint32_t& state) const;
  std::uint32_t threadCount() const;

private:
  struct Entry {
    std::unique_ptr<WorkerThread> worker;
    bool active = false;
  };
  void terminateLocked();

  JobPoolContainer& m_jobs;
  mutable std::mutex m_mutex;  // guards the fields below
  std::map<std::uint32_t, Entry> m_threads;
  std::uint32_t m_activeCount = 0;
  bool m_initialised = false;
  bool m_paused = false;
};
