#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "download/engine/RuskThreadPool.h"
#include "os/Clock.h"
#include "tests/support/RootTest.h"

namespace {

/// A job that ends in the given state with the given result, after running `body` if there is one.
class ScriptedJob : public BaseJob {
public:
  ScriptedJob(std::uint32_t id, std::uint32_t endState, std::uint32_t result, std::vector<std::uint32_t>* runs,
              std::mutex* runsMutex)
      : BaseJob(id, nullptr, nullptr), result(result), m_endState(endState), m_runs(runs), m_runsMutex(runsMutex) {}

  std::uint32_t execute(std::uint32_t) override {
    setState(JobStates::RUNNING);
    {
      const std::lock_guard lock(*m_runsMutex);
      m_runs->push_back(jobId());
    }
    if (body) body(*this);
    if (state() == JobStates::RUNNING) setState(m_endState);
    return result;
  }
  bool forceTerminateJob() override {
    forced = true;
    setState(JobStates::STOPPED);
    return true;
  }
  bool reset() override { return true; }

  std::function<void(ScriptedJob&)> body;
  std::uint32_t result;
  std::atomic<bool> forced = false;

private:
  std::uint32_t m_endState;
  std::vector<std::uint32_t>* m_runs;
  std::mutex* m_runsMutex;
};

class WorkerThreadTest : public RootTest {
protected:
  std::unique_ptr<ScriptedJob> job(std::uint32_t id, std::uint32_t endState = JobStates::DONE,
                                   std::uint32_t result = JobResults::DESTROY) {
    return std::make_unique<ScriptedJob>(id, endState, result, &runs, &runsMutex);
  }
  std::vector<std::uint32_t> ran() {
    const std::lock_guard lock(runsMutex);
    return runs;
  }

  std::mutex runsMutex;
  std::vector<std::uint32_t> runs;
  JobPoolContainer jobs;
};

TEST_F(WorkerThreadTest, QueuesHandOutFromTheFrontAndRefuseNothing) {
  EXPECT_FALSE(jobs.enqueueJob(nullptr, DOWNLOAD_JOB));
  EXPECT_EQ(jobs.popNextJob(DOWNLOAD_JOB), nullptr);
  jobs.enqueueJob(job(1), DOWNLOAD_JOB);
  jobs.enqueueJob(job(2), DOWNLOAD_JOB);
  jobs.enqueueJobAtFront(job(0), DOWNLOAD_JOB);
  jobs.enqueueJob(job(9), SERIALIZATION_JOB);
  EXPECT_EQ(jobs.getJobsCount(DOWNLOAD_JOB), 3u);
  EXPECT_EQ(jobs.popNextJob(DOWNLOAD_JOB)->jobId(), 0u);
  EXPECT_EQ(jobs.popNextJob(DOWNLOAD_JOB)->jobId(), 1u);
  EXPECT_EQ(jobs.popNextJob(SERIALIZATION_JOB)->jobId(), 9u);
  jobs.clearAllQueues();
  EXPECT_EQ(jobs.getJobsCount(DOWNLOAD_JOB), 0u);
}

TEST_F(WorkerThreadTest, JobStatesFollowPauseAndTerminate) {
  struct Case {
    std::uint32_t from;
    bool pauses;
    std::uint32_t afterPause;
    std::uint32_t afterTerminate;
  };
  for (const Case& c : {Case{4, true, 0, 2}, Case{1, true, 1, 2}, Case{7, true, 1, 2}, Case{8, true, 1, 2},
                        Case{3, false, 3, 3}, Case{5, false, 5, 3}}) {
    SCOPED_TRACE(c.from);
    auto paused = job(0);
    paused->setState(c.from);
    EXPECT_EQ(paused->pauseJob(), c.pauses);
    EXPECT_EQ(paused->state(), c.afterPause);
    auto ended = job(0);
    ended->setState(c.from);
    ended->terminateJob();
    EXPECT_EQ(ended->state(), c.afterTerminate);
  }
}

TEST_F(WorkerThreadTest, ResultsDecideWhetherAJobComesBackToTheFrontOfItsOwnQueue) {
  WorkerThread writer;
  ASSERT_TRUE(writer.init(SERIALIZATION_JOB, &jobs));
  // A write that fails once is written again before the jobs queued behind it.
  auto failing = job(1, JobStates::STOPPED, JobResults::REQUEUE_UNLESS_FATAL);
  int attempts = 0;
  std::vector<os::Clock::TimePoint> attempted;
  failing->body = [&](ScriptedJob& self) {
    attempted.push_back(os::Clock::now());
    if (++attempts == 2) self.result = JobResults::DESTROY;
  };
  jobs.enqueueJob(std::move(failing), SERIALIZATION_JOB);
  jobs.enqueueJob(job(2), SERIALIZATION_JOB);
  jobs.enqueueJob(job(3, JobStates::FATAL, JobResults::REQUEUE_UNLESS_FATAL), SERIALIZATION_JOB);
  ASSERT_TRUE(writer.run());
  writer.resume();
  ASSERT_TRUE(eventually([&] { return ran().size() == 4; }));
  EXPECT_EQ(ran(), (std::vector<std::uint32_t>{1, 1, 2, 3}));
  // The failed job is not run again at once: its worker rests first, so that its errors are handled meanwhile.
  ASSERT_EQ(attempted.size(), 2u);
  EXPECT_GE(attempted[1] - attempted[0], 50ms);
  EXPECT_EQ(jobs.getJobsCount(SERIALIZATION_JOB), 0u);  // the fatal one is dropped
  EXPECT_EQ(jobs.getJobsCount(DOWNLOAD_JOB), 0u);
  writer.terminate();
  writer.waitTillTerminate();
  EXPECT_EQ(writer.state(), WorkerStates::STOPPED);
}

TEST_F(WorkerThreadTest, AJobInBackOffIdlesItsWorkerUntilItIsResumed) {
  WorkerThread worker;
  ASSERT_TRUE(worker.init(DOWNLOAD_JOB, &jobs));
  auto waiting = job(5, JobStates::BACKOFF, JobResults::REQUEUE_PAUSED);
  int attempts = 0;
  waiting->body = [&attempts](ScriptedJob& self) {
    if (++attempts == 2) {
      self.setState(JobStates::DONE);
      self.result = JobResults::DESTROY;
    }
  };
  jobs.enqueueJob(std::move(waiting), DOWNLOAD_JOB);
  ASSERT_TRUE(worker.run());
  worker.resume();
  ASSERT_TRUE(eventually([&] { return worker.state() == WorkerStates::IDLE; }));
  EXPECT_EQ(jobs.getJobsCount(DOWNLOAD_JOB), 1u);
  EXPECT_EQ(ran().size(), 1u);
  worker.resume();
  ASSERT_TRUE(eventually([&] { return jobs.getJobsCount(DOWNLOAD_JOB) == 0 && ran().size() == 2; }));
  worker.waitTillTerminate();
}

TEST_F(WorkerThreadTest, TerminatingAJobThatNeverStopsForcesItAndStillJoins) {
  os::Clock::setSpeed(50);
  WorkerThread worker;
  ASSERT_TRUE(worker.init(DOWNLOAD_JOB, &jobs));
  auto stubborn = job(7, JobStates::DONE, JobResults::REQUEUE);
  stubborn->body = [](ScriptedJob& self) {
    // Ignores the request to terminate; only a forced end stops it.
    while (!self.forced) std::this_thread::sleep_for(1ms);
  };
  ScriptedJob* stubbornJob = stubborn.get();
  jobs.enqueueJob(std::move(stubborn), DOWNLOAD_JOB);
  ASSERT_TRUE(worker.run());
  worker.resume();
  ASSERT_TRUE(eventually([&] { return ran().size() == 1; }));
  worker.terminate();
  EXPECT_TRUE(worker.waitTillTerminate());
  EXPECT_TRUE(stubbornJob->forced);
  // A job stopped part-way is kept, at the front of its queue.
  EXPECT_EQ(jobs.getJobsCount(DOWNLOAD_JOB), 1u);
}

TEST_F(WorkerThreadTest, ThePoolActivatesLowestFirstAndDeactivatesHighestFirst) {
  RuskThreadPool pool(jobs);
  ASSERT_TRUE(pool.initThreads(6));
  EXPECT_EQ(pool.getActiveThreadCount(), 0u);
  pool.activateAllThreads();
  EXPECT_EQ(pool.getActiveThreadCount(), 6u);
  pool.deactivateNextThread();
  std::uint32_t state = 0;
  ASSERT_TRUE(pool.workerState(5, state));
  EXPECT_TRUE(state == WorkerStates::PAUSE_REQUESTED || state == WorkerStates::IDLE);
  ASSERT_TRUE(pool.workerState(4, state));
  EXPECT_EQ(state, WorkerStates::RUNNING);
  pool.activateNextThread();
  ASSERT_TRUE(pool.workerState(5, state));
  EXPECT_EQ(state, WorkerStates::RUNNING);
  EXPECT_EQ(pool.getActiveThreadCount(), 6u);

  for (std::uint32_t i = 0; i < 20; ++i) jobs.enqueueJob(job(i), DOWNLOAD_JOB);
  ASSERT_TRUE(eventually([&] { return ran().size() == 20; }));
  pool.pauseAllThreads();
  for (std::uint32_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(pool.workerState(i, state));
    EXPECT_EQ(state, WorkerStates::IDLE);
  }
  pool.terminateAllThreads();
  EXPECT_EQ(pool.threadCount(), 0u);
}

}  // namespace
