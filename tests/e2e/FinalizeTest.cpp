#include <link.h>
#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "standins/host/Host.h"
#include "tests/e2e/StalledFinalize.h"
#include "tests/e2e/ThreadCount.h"
#include "tests/support/RootTest.h"

using standins::Host;
using standins::HostMessage;
using Steady = std::chrono::steady_clock;

namespace {

// Long work of the library's own threads ends within this when the host finalises it.
constexpr auto kPrompt = 3s;

/// The resident memory of this process, in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

/// The bytes that the C allocator has handed out and not had back.
std::size_t heapInUse() {
  return ::mallinfo2().uordblks;
}

class FinalizeTest : public RootTest {
protected:
  FinalizeTest() { sandbox.setSettingJson("clockSpeed", "25"); }

  /// Finalises the library now, and expects it back promptly with none of its threads left.
  void finalizePromptly(const char* during) {
    const auto start = Steady::now();
    ASSERT_EQ(host.finalize(), 0);
    EXPECT_LT(Steady::now() - start, kPrompt) << "finalize during " << during;
    EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
        << during << ": " << threadCount() << " threads, " << threadsBefore << " before";
  }

  Host host;
  const int threadsBefore = threadCount();  // the stand-ins' threads included
};

TEST_F(FinalizeTest, DuringStartUp) {
  // A busy host answers late, so that start-up is still under way.
  for (const char* name :
       {"GetLocaleForApplet", "tessel.analytics.solk.addGlobalParams", "GetAppletRelationshipInfo"}) {
    host.respond(name, [](const HostMessage&) {
      std::this_thread::sleep_for(100ms);
      return std::string();
    });
  }
  ASSERT_EQ(host.initialize(), 0);
  host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
  ASSERT_TRUE(host.waitForMessage("GetLocaleForApplet"));
  finalizePromptly("start-up");
}

TEST_F(FinalizeTest, WhileTheScrimCheckerAwaitsTheHostAndANoNetworkAlertIsRaised) {
  // Offline, and then slow to say so: the host holds the checker's question for a minute, or until it quits.
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool held = false;
  bool quitting = false;
  host.respond("IsOnline", [&](const HostMessage&) {
    std::unique_lock lock(mutex);
    if (holding) {
      held = true;
      changed.notify_all();
      changed.wait_for(lock, 60s, [&] { return quitting; });
    }
    return std::string("false");
  });
  const auto raise = [&](const std::string& panel) {
    const std::string scrim = "<d><ClientInfo><id>" + panel + "</id><version>1.0</version>" +
                              "<onActionMessage>Retry</onActionMessage></ClientInfo></d>";
    return host.send(HostMessage::toLibrary("ShowNoNetworkScrim", scrim)).text;
  };
  ASSERT_EQ(host.initialize(), 0);
  ASSERT_EQ(raise("Apps_BL"), "true");
  {
    std::unique_lock lock(mutex);
    holding = true;
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return held; })) << "the checker never asked";
  }
  ASSERT_EQ(raise("Files_BL"), "true");

  {
    const std::lock_guard lock(mutex);
    quitting = true;
  }
  changed.notify_all();
  EXPECT_LT(finalizeWhileStalled(host, "the scrim checker asking the host"), kStalledFinalizeMargin);
  EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
      << threadCount() << " threads, " << threadsBefore << " before";
}

TEST_F(FinalizeTest, RepeatedStartsLeaveThreadsDescriptorsAndMemoryFlat) {
  const auto cycle = [&] {
    ASSERT_EQ(host.initialize(), 0);
    host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
    ASSERT_TRUE(host.waitForMessage("SendInitStats", 20s)) << "a start-up never ended";
    ASSERT_EQ(host.finalize(), 0);
    host.forgetRecords();
  };
  for (int warmUp = 0; warmUp < 8; ++warmUp) cycle();
  ASSERT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }));
  const int descriptors = descriptorCount();
  [[maybe_unused]] const long resident = residentKiB();
  [[maybe_unused]] const std::size_t heapBefore = heapInUse();

  constexpr int kCycles = 20;
  for (int n = 0; n < kCycles; ++n) cycle();
  EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; })) << threadCount() << " threads";
  EXPECT_TRUE(eventually([&] { return descriptorCount() <= descriptors; })) << descriptorCount() << " descriptors";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // the sanitizers keep freed memory a while
  // The host forgets its records each cycle, so the heap holds what the library keeps. A start that keeps records
  // of its own adds tens of KiB a cycle, a context left behind some hundred; the per-thread caches of the allocator
  // on the host's threads still fill, by one or two KiB a cycle.
  constexpr std::size_t kSlackPerCycle = 8 * 1024;
  EXPECT_LT(heapInUse(), heapBefore + kCycles * kSlackPerCycle) << "from " << heapBefore;
  EXPECT_LT(residentKiB(), resident + kCycles * 256) << "KiB resident, from " << resident;
#endif
}

TEST_F(FinalizeTest, TheLibrarysThreadLocalsAreReadyInEveryThreadOfTheHost) {
  // A block made lazily, on a thread's first use, stays behind in the host's threads after an unload, where a leak
  // checker that scans it at exit crashes. The library's own are in every thread's static block from the start.
  const void* block = nullptr;
  int libraries = 0;
  std::thread([&] {
    struct Found {
      const void* block = nullptr;
      int libraries = 0;
    } found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
          auto& found = *static_cast<Found*>(data);
          if (!std::string_view(info->dlpi_name).ends_with("/libhearthcore.so")) return 0;
          ++found.libraries;
          found.block = info->dlpi_tls_data;
          return 0;
        },
        &found);
    block = found.block;
    libraries = found.libraries;
  }).join();
  ASSERT_EQ(libraries, 1);
  EXPECT_NE(block, nullptr) << "a thread that never called the library has no block of its thread-locals";
}

}  // namespace
