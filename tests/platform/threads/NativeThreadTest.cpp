#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "os/Clock.h"
#include "platform/threads/EventUtils.h"
#include "platform/threads/NativeThread.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::NativeThread;

void increment(void* counter) {
  ++*static_cast<std::atomic<int>*>(counter);
}

/// What a thread of the test does: waits on its event, without limit, and records how the wait ended.
struct Worker {
  Worker() : event(TamselUtils::EventUtils::CreateEvnt()) {}
  ~Worker() { TamselUtils::EventUtils::DestroyEvent(event); }

  static void run(void* argument) {
    auto* worker = static_cast<Worker*>(argument);
    worker->result = TamselUtils::EventUtils::WaitforEvent(worker->event, TamselUtils::EventUtils::kNoTimeLimit);
    worker->done = true;
  }

  Tamsel_Event_t event;
  std::atomic<int> result = -1;
  std::atomic<bool> done = false;
};

TEST(NativeThreadTest, RunsTheFunctionAndIsJoinedOnce) {
  std::atomic<int> counter = 0;
  NativeThread thread(false);
  pthread_t handle{};
  ASSERT_TRUE(thread.createNativeThread(increment, &counter, &handle));
  EXPECT_NE(handle, pthread_t{});
  EXPECT_EQ(handle, thread.getHandle());

  int error = -1;
  EXPECT_TRUE(thread.waitForFinish(&error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(thread.getHandle(), pthread_t{});

  error = -1;
  EXPECT_FALSE(thread.waitForFinish(&error));
  EXPECT_EQ(error, -1);  // not written without a thread
  EXPECT_FALSE(thread.waitForFinish(&error, true));
  EXPECT_FALSE(thread.suspendNativeThread());
  EXPECT_EQ(error, -1);
}

TEST(NativeThreadTest, ANullFunctionStartsNothingAndKeepsTheHandle) {
  Worker worker;
  NativeThread thread(false);
  ASSERT_TRUE(thread.createNativeThread(Worker::run, &worker));
  const pthread_t handle = thread.getHandle();
  pthread_t untouched{};
  EXPECT_FALSE(thread.createNativeThread(nullptr, nullptr, &untouched));
  EXPECT_EQ(thread.getHandle(), handle);
  EXPECT_EQ(untouched, pthread_t{});

  TamselUtils::EventUtils::SetEvnt(worker.event);
  EXPECT_TRUE(thread.waitForFinish());
  EXPECT_EQ(worker.result, 0);
}

TEST(NativeThreadTest, ACancelReturnsAtOnceAndTheThreadEndsOnItsOwn) {
  Worker worker;
  NativeThread thread(false);
  ASSERT_TRUE(thread.createNativeThread(Worker::run, &worker));
  int error = -1;
  EXPECT_TRUE(thread.waitForFinish(&error, true));
  EXPECT_EQ(error, -1);
  EXPECT_EQ(thread.getHandle(), pthread_t{});
  // The cancel ends the thread's wait, which reports that it was stopped and not signalled.
  EXPECT_TRUE(eventually([&] { return worker.done.load(); }));
  EXPECT_EQ(worker.result, 2);
}

TEST(NativeThreadTest, AStopEndsTheThreadsWaitsAndTheJoinWaitsForIt) {
  Worker worker;
  NativeThread thread(false);
  ASSERT_TRUE(thread.createNativeThread(Worker::run, &worker));
  thread.stopAndJoin();
  EXPECT_TRUE(worker.done);
  EXPECT_EQ(worker.result, 2);
  EXPECT_EQ(thread.getHandle(), pthread_t{});
}

TEST(NativeThreadTest, StopAllEndsTheRunningThreadsWaitsAndThoseStartedUntilStartsAreAllowedAgain) {
  // A thread already waiting, a detached one, one started while the stop holds, and one started after it.
  Worker running;
  Worker detached;
  Worker during;
  Worker after;
  NativeThread first(false);
  NativeThread loose(true);
  ASSERT_TRUE(first.createNativeThread(Worker::run, &running));
  ASSERT_TRUE(loose.createNativeThread(Worker::run, &detached));
  NativeThread::stopAll();
  first.waitForFinish();
  EXPECT_EQ(running.result, 2);
  EXPECT_TRUE(eventually([&] { return detached.done.load(); }));
  EXPECT_EQ(detached.result, 2);

  NativeThread second(false);
  ASSERT_TRUE(second.createNativeThread(Worker::run, &during));
  second.waitForFinish();
  EXPECT_EQ(during.result, 2);

  NativeThread::allowStarts();
  NativeThread third(false);
  ASSERT_TRUE(third.createNativeThread(Worker::run, &after));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(after.done) << "a thread started after the stop was let go began stopped";
  TamselUtils::EventUtils::SetEvnt(after.event);
  third.waitForFinish();
  EXPECT_EQ(after.result, 0);
}

TEST(NativeThreadTest, ADetachedThreadCannotBeJoined) {
  std::atomic<int> counter = 0;
  NativeThread thread(true);
  ASSERT_TRUE(thread.createNativeThread(increment, &counter));
  int error = 0;
  EXPECT_FALSE(thread.waitForFinish(&error));
  EXPECT_NE(error, 0);
  EXPECT_NE(thread.getHandle(), pthread_t{});  // kept after a failed join
  EXPECT_TRUE(eventually([&] { return counter == 1; }));
}

TEST(NativeThreadTest, TheHolderLetsGoOfARunningThreadWithoutEndingIt) {
  Worker worker;
  {
    NativeThread thread(false);
    ASSERT_TRUE(thread.createNativeThread(Worker::run, &worker));
  }
  TamselUtils::EventUtils::SetEvnt(worker.event);
  EXPECT_TRUE(eventually([&] { return worker.done.load(); }));
  EXPECT_EQ(worker.result, 0);
}

TEST(NativeThreadTest, AThreadCannotJoinItself) {
  NativeThread thread(false);
  std::atomic<int> error = -1;
  std::atomic<bool> joined = true;
  ASSERT_TRUE(thread.start([&] {
    while (!thread.isCurrentThread()) os::Clock::sleep(1ms);
    int code = 0;
    joined = thread.waitForFinish(&code);
    error = code;
  }));
  EXPECT_TRUE(thread.waitForFinish());
  EXPECT_FALSE(joined);
  EXPECT_EQ(error, EDEADLK);
}

TEST(NativeThreadTest, AStartReplacesTheHandleWithoutTouchingTheEarlierThread) {
  Worker first;
  Worker second;
  NativeThread thread(false);
  ASSERT_TRUE(thread.createNativeThread(Worker::run, &first));
  const pthread_t earlier = thread.getHandle();
  ASSERT_TRUE(thread.createNativeThread(Worker::run, &second));
  EXPECT_FALSE(pthread_equal(earlier, thread.getHandle()));

  TamselUtils::EventUtils::SetEvnt(second.event);
  EXPECT_TRUE(thread.waitForFinish());
  EXPECT_TRUE(second.done);
  EXPECT_FALSE(first.done);
  TamselUtils::EventUtils::SetEvnt(first.event);
  EXPECT_TRUE(eventually([&] { return first.done.load(); }));
  EXPECT_EQ(first.result, 0);
}

}  // namespace
