#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/threads/NativeCriticalSection.h"
#include "platform/threads/NativeLock.h"
#include "tests/support/Waiting.h"

namespace {

using TamselUtils::AutoAcquireCriticalSection;
using TamselUtils::NativeCriticalSection;

/// Whether another thread could take `section` right now.
bool freeForOthers(NativeCriticalSection& section) {
  bool taken = false;
  std::thread([&] {
    taken = section.try_lock();
    if (taken) section.unlock();
  }).join();
  return taken;
}

TEST(CriticalSectionTest, BothFormsExcludeOtherThreads) {
  for (const std::string name : {"", "Orrin.recursive"}) {
    SCOPED_TRACE(name);
    NativeCriticalSection section(name);
    long counter = 0;  // not atomic: the section alone keeps it whole
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 5000; ++i) {
          const AutoAcquireCriticalSection hold(section);
          ++counter;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 20000);
    EXPECT_TRUE(freeForOthers(section));
  }
}

TEST(CriticalSectionTest, ANamedSectionIsRecursiveAndAnUnnamedOneIsNot) {
  NativeCriticalSection named("selfUpdate");
  EXPECT_EQ(named.enter(), 0);
  {
    const AutoAcquireCriticalSection again(named);
    EXPECT_FALSE(freeForOthers(named));
  }
  EXPECT_FALSE(freeForOthers(named));  // entered once more than left
  EXPECT_EQ(named.leave(), 0);
  EXPECT_TRUE(freeForOthers(named));

  NativeCriticalSection unnamed;
  const AutoAcquireCriticalSection hold(unnamed);
  EXPECT_FALSE(unnamed.try_lock());  // the holder cannot take it again
  EXPECT_FALSE(freeForOthers(unnamed));
}

TEST(CriticalSectionTest, AWaitingThreadGetsTheSectionWhenTheHolderLeaves) {
  NativeCriticalSection section("waiting");
  std::atomic<bool> entered = false;
  section.enter();
  section.enter();
  std::thread waiter([&] {
    const AutoAcquireCriticalSection hold(section);
    entered = true;
  });
  section.leave();
  EXPECT_FALSE(entered);
  section.leave();
  EXPECT_TRUE(eventually([&] { return entered.load(); }));
  waiter.join();
}

TEST(NativeLockTest, ATryOnAHeldLockIsBusy) {
  Tamsel_NativeLock::NativeLock lock;
  EXPECT_EQ(lock.acquireLock(), 0);
  EXPECT_EQ(lock.tryAquireLock(), EBUSY);
  int fromOther = -1;
  std::thread([&] { fromOther = lock.tryAquireLock(); }).join();
  EXPECT_EQ(fromOther, EBUSY);
  EXPECT_EQ(lock.freeLock(), 0);
  EXPECT_EQ(lock.tryAquireLock(), 0);
  EXPECT_EQ(lock.freeLock(), 0);
}

}  // namespace
