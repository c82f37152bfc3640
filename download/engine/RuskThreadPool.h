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
  void activateAllThreads();
  void activateNextThread();
  void deactivateNextThread();
  /// Pauses every thread and waits until each is idle.
  void pauseAllThreads();
  void resumeAllThreads();
  void resumeAllActiveThreads();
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
};
