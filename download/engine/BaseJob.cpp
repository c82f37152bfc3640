#include "download/engine/BaseJob.h"

bool BaseJob::pauseJob() {
  std::uint32_t state = m_state.load();
  for (;;) {
    std::uint32_t next = 0;
    if (state == JobStates::RUNNING) {
      next = JobStates::PAUSE_REQUESTED;
    } else if (state == JobStates::IDLE || state == JobStates::FATAL || state == JobStates::BACKOFF) {
      next = JobStates::IDLE;
    } else {
      return false;
    }
    if (m_state.compare_exchange_weak(state, next)) return true;
  }
}

bool BaseJob::resumeJob() {
  std::uint32_t paused = JobStates::PAUSE_REQUESTED;
  m_state.compare_exchange_strong(paused, JobStates::RUNNING);
  return true;
}

bool BaseJob::terminateJob() {
  std::uint32_t state = m_state.load();
  while (!m_state.compare_exchange_weak(
      state, state == JobStates::STOPPED || state == JobStates::DONE ? JobStates::STOPPED : JobStates::TERMINATING)) {
  }
  return true;
}
