#include "download/engine/RuskThreadPool.h"

#include "download/engine/ruskLogger.h"
#include "os/Clock.h"
#include "os/Stop.h"

namespace {
constexpr auto kIdlePoll = 10ms;
}  // namespace

bool RuskThreadPool::initThreads(std::uint32_t count) {
  const std::lock_guard lock(m_mutex);
  terminateLocked();
  for (std::uint32_t i = 0; i < count; ++i) {
    auto worker = std::make_unique<WorkerThread>();
    os::Clock::sleep(10ms);
    if (!worker->init(DOWNLOAD_JOB, &m_jobs) || !worker->run()) {
      ruskLog()->error("RuskThreadPool", "Failed to create a new worker thead .");
      terminateLocked();
      return false;
    }
    worker->setThreadID(i);
    m_threads[i] = Entry{std::move(worker), false};
  }
  m_initialised = true;
  m_paused = false;
  return true;
}

void RuskThreadPool::activateAllThreads() {
  const std::lock_guard lock(m_mutex);
  for (auto& [index, entry] : m_threads) {
    if (!m_paused) entry.worker->resume();
    entry.active = true;
  }
  m_activeCount = static_cast<std::uint32_t>(m_threads.size());
  ruskLog()->debug("thread count is %zu and active thread count is %u", m_threads.size(), m_activeCount);
}

void RuskThreadPool::activateNextThread() {
  ruskLog()->debug("inside activate next thread api");
  const std::lock_guard lock(m_mutex);
  for (auto& [index, entry] : m_threads) {
    if (entry.active) continue;
    ruskLog()->debug("activating a thread - %u", index);
    if (!m_paused) entry.worker->resume();
    entry.active = true;
    ++m_activeCount;
    return;
  }
}

void RuskThreadPool::deactivateNextThread() {
  const std::lock_guard lock(m_mutex);
  for (auto found = m_threads.rbegin(); found != m_threads.rend(); ++found) {
    if (!found->second.active) continue;
    ruskLog()->debug("deactivating a thread - %u", found->first);
    found->second.worker->pause();
    found->second.active = false;
    --m_activeCount;
    return;
  }
}

void RuskThreadPool::pauseAllThreads() {
  const std::lock_guard lock(m_mutex);
  if (!m_initialised) return;
  m_paused = true;
  for (auto& [index, entry] : m_threads) entry.worker->pause();
  const os::StopScope shielded;
  for (;;) {
    bool allIdle = true;
    for (const auto& [index, entry] : m_threads) allIdle = allIdle && entry.worker->state() == WorkerStates::IDLE;
    if (allIdle) return;
    os::Clock::sleep(kIdlePoll);
  }
}

void RuskThreadPool::resumeAllThreads() {
  const std::lock_guard lock(m_mutex);
  if (!m_initialised) return;
  m_paused = false;
  for (auto& [index, entry] : m_threads) {
    entry.worker->resume();
    entry.active = true;
  }
}

void RuskThreadPool::resumeAllActiveThreads() {
  const std::lock_guard lock(m_mutex);
  m_paused = false;
  for (auto& [index, entry] : m_threads) {
    if (entry.active) entry.worker->resume();
  }
}

void RuskThreadPool::resumeActiveThreadsUnlessPaused() {
  const std::lock_guard lock(m_mutex);
  if (m_paused) return;
  for (auto& [index, entry] : m_threads) {
    if (entry.active) entry.worker->resume();
  }
}

void RuskThreadPool::resumeThread(std::uint32_t index) {
  const std::lock_guard lock(m_mutex);
  const auto found = m_threads.find(index);
  if (found == m_threads.end()) {
    ruskLog()->info("the thread with threadid is not alive now");
    return;
  }
  if (!m_paused) found->second.worker->resume();
  found->second.active = true;
}

void RuskThreadPool::cancelThreadCurrentJob(std::uint32_t index) {
  const std::lock_guard lock(m_mutex);
  if (const auto found = m_threads.find(index); found != m_threads.end()) found->second.worker->cancelCurrentJob();
}

void RuskThreadPool::terminateAllThreads() {
  const std::lock_guard lock(m_mutex);
  terminateLocked();
}

void RuskThreadPool::terminateLocked() {
  for (auto& [index, entry] : m_threads) entry.worker->terminate();
  for (auto& [index, entry] : m_threads) entry.worker->waitTillTerminate();
  m_threads.clear();
  m_activeCount = 0;
  m_initialised = false;
}

std::uint32_t RuskThreadPool::getActiveThreadCount() const {
  const std::lock_guard lock(m_mutex);
  return m_activeCount;
}

bool RuskThreadPool::workerState(std::uint32_t index, std::uint32_t& state) const {
  const std::lock_guard lock(m_mutex);
  const auto found = m_threads.find(index);
  if (found == m_threads.end()) return false;
  state = found->second.worker->state();
  return true;
}

std::uint32_t RuskThreadPool::threadCount() const {
  const std::lock_guard lock(m_mutex);
  return static_cast<std::uint32_t>(m_threads.size());
}
