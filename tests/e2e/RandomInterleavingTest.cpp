#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "standins/host/Host.h"
#include "tests/e2e/MessageNames.h"
#include "tests/e2e/StalledFinalize.h"
#include "tests/e2e/ThreadCount.h"
#include "tests/support/RootTest.h"

using standins::Host;
using standins::HostMessage;
using standins::HostReply;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kSenders = 6;

/// How many interleavings each test tries: HEARTHCORE_INTERLEAVINGS, or a short run.
int interleavings() {
  const char* wanted = std::getenv("HEARTHCORE_INTERLEAVINGS");  // NOLINT(concurrency-mt-unsafe): nothing sets it
  const int runs = wanted ? std::atoi(wanted) : 0;
  return runs > 0 ? runs : 4;
}

/// The host's threads sending random names with random payloads, one finalising while they do and another
/// initialising a moment later, in random order and at random moments.
class RandomInterleavingTest : public RootTest {
protected:
  RandomInterleavingTest() {
    sandbox.setSettingJson("clockSpeed", "25");
    // Nothing that a payload names is opened on this machine.
    const std::string opener = sandbox.writeFile("usr/local/bin/opener", "#!/bin/sh\nexit 0\n");
    ::chmod(opener.c_str(), 0755);
    sandbox.setSetting("opener", opener);
  }

  /// One interleaving: every finalize answers 0 within the margin; an initialize beside it answers -1 and leaves the
  /// library finalised, untouched by the calls that follow, or answers 0 for a library that answers. Returns the
  /// longest finalize.
  Steady::duration interleave(unsigned seed) {
    std::mt19937 random(seed);
    const auto upTo = [&](int most) { return std::uniform_int_distribution<int>(0, most)(random); };
    EXPECT_EQ(host.initialize(), 0);
    host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));

    std::atomic<bool> sending = true;
    std::atomic<int> nullReplies = 0;
    std::vector<std::thread> senders;
    senders.reserve(kSenders);
    for (int t = 0; t < kSenders; ++t) {
      senders.emplace_back([&, own = random()] {
        static const std::array<const char*, 3> payloads = {"", "<d/>", "<<not & xml"};
        std::mt19937 mine(own);
        while (sending) {
          const char* name = kMessageNames[mine() % kMessageNames.size()];
          const HostReply reply = host.send(HostMessage::toLibrary(name, payloads[mine() % payloads.size()]));
          if (reply.isNull) ++nullReplies;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(upTo(300)));

    const auto start = Steady::now();
    auto finalized = std::async(std::launch::async, [&] {
      const int answered = finalizeNow();
      return std::pair{answered, Steady::now() - start};
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(upTo(200)));
    const int started = host.initialize();
    const auto [answered, took] = finalized.get();
    EXPECT_EQ(answered, 0);
    EXPECT_LT(took, kStalledFinalizeMargin);
    EXPECT_TRUE(started == 0 || started == -1) << started;
    const std::size_t sentWhenFinalized = host.received().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(upTo(50)));
    sending = false;
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(nullReplies, 0);

    Steady::duration longest = took;
    const HostReply reply = host.send(HostMessage::toLibrary("GetTollanEnv"));
    if (started == 0) {
      EXPECT_EQ(reply.text, "PROD") << "initialize answered 0 for a library that is gone";
      const auto again = Steady::now();
      EXPECT_EQ(finalizeNow(), 0);
      longest = std::max(longest, Steady::now() - again);
    } else {
      EXPECT_EQ(reply.text, "");
      EXPECT_TRUE(reply.constant);
      EXPECT_EQ(host.received().size(), sentWhenFinalized) << "the library called the host after finalize";
    }
    EXPECT_EQ(host.finalize(), 0);
    EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before";
    host.forgetRecords();
    return longest;
  }

  /// Runs the interleavings, seeded from `firstSeed` on, and returns the longest finalize of them.
  Steady::duration interleaveAll(unsigned firstSeed) {
    Steady::duration longest{};
    for (int run = 0; run < interleavings() && !HasFailure(); ++run) {
      const unsigned seed = firstSeed + static_cast<unsigned>(run);
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      longest = std::max(longest, interleave(seed));
    }
    EXPECT_EQ(host.strayReleases(), 0);
    return longest;
  }

  Host host;
  const int threadsBefore = threadCount();  // the stand-ins' threads included
  /// The library's own finalize: the host's would first wait for its extensions' deliveries, which may queue behind
  /// a lock of the library that a stalled thread holds.
  int (*const finalizeNow)() = reinterpret_cast<int (*)()>(host.symbol("finalize"));
};

TEST_F(RandomInterleavingTest, SendersFinalizeAndInitialize) {
  interleaveAll(1000);
}

TEST_F(RandomInterleavingTest, SendersFinalizeAndInitializeWhileTheBrowserWaitsForASilentPage) {
  // At the real speed the browser thread holds its state machine's lock for half a minute.
  sandbox.setSettingJson("clockSpeed", "1");
  host.respond("CreateView", [](const HostMessage&) { return std::string("true"); });
  addFinalizeFigure("random interleavings, a browser page that stays silent", interleaveAll(2000));
}

}  // namespace
