#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standins/host/Host.h"
#include "tests/e2e/MessageNames.h"
#include "tests/e2e/StalledFinalize.h"
#include "tests/e2e/ThreadCount.h"
#include "tests/support/RootTest.h"

/// How many interleavings each test tries: HEARTHCORE_INTERLEAVINGS, or `fallback` for a short run.
inline int interleavings(int fallback) {
  const char* wanted = std::getenv("HEARTHCORE_INTERLEAVINGS");  // NOLINT(concurrency-mt-unsafe): nothing sets it
  const int runs = wanted ? std::atoi(wanted) : 0;
  return runs > 0 ? runs : fallback;
}

/// The host's threads sending random names with random payloads, one finalising while they do and another
/// initialising a moment later, in random order and at random moments.
class Interleaving {
public:
  /// Initialises the library and brings it to the state in which the senders start.
  using Start = std::function<void()>;
  /// Whether the library's thread that the state stalls still holds what the host's calls wait for.
  using Holding = std::function<bool()>;

  /// Threads that the stand-ins may have started during a run, for parties that outlive the library.
  using StandInThreads = std::function<int()>;

  explicit Interleaving(standins::Host& host, StandInThreads standInThreads = nullptr)
      : m_host(host),
        m_standInThreads(std::move(standInThreads)),
        m_finalizeNow(reinterpret_cast<int (*)()>(host.symbol("finalize"))) {}

  /// One interleaving: every finalize answers 0 within the margin; an initialize beside it answers -1 and leaves the
  /// library finalised, untouched by the calls that follow, or answers 0 for a library that answers. With `holding`,
  /// the stalled thread still holds when the senders start. Returns the longest finalize.
  std::chrono::steady_clock::duration run(unsigned seed, const Start& start, const Holding& holding = nullptr) {
    using standins::HostMessage;
    using standins::HostReply;
    using Steady = std::chrono::steady_clock;
    std::mt19937 random(seed);
    const auto upTo = [&](int most) { return std::uniform_int_distribution<int>(0, most)(random); };
    const int threadsBefore = threadCount();  // the stand-ins' threads included
    start();
    if (testing::Test::HasFatalFailure()) return {};

    if (holding) {
      EXPECT_TRUE(holding()) << "the stalled thread let go before the senders started";
    }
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
          const HostReply reply = m_host.send(HostMessage::toLibrary(name, payloads[mine() % payloads.size()]));
          if (reply.isNull) ++nullReplies;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(upTo(300)));

    const auto began = Steady::now();
    auto finalized = std::async(std::launch::async, [&] {
      const int answered = m_finalizeNow();
      return std::pair{answered, Steady::now() - began};
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(upTo(200)));
    const int started = m_host.initialize();
    const auto [answered, took] = finalized.get();
    EXPECT_EQ(answered, 0);
    EXPECT_LT(took, kStalledFinalizeMargin);
    EXPECT_TRUE(started == 0 || started == -1) << started;
    const std::size_t sentWhenFinalized = m_host.received().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(upTo(50)));
    sending = false;
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(nullReplies, 0);

    Steady::duration longest = took;
    const HostReply reply = m_host.send(HostMessage::toLibrary("GetTollanEnv"));
    if (started == 0) {
      EXPECT_EQ(reply.text, "PROD") << "initialize answered 0 for a library that is gone";
      const auto again = Steady::now();
      EXPECT_EQ(m_finalizeNow(), 0);
      longest = std::max(longest, Steady::now() - again);
    } else {
      EXPECT_EQ(reply.text, "");
      EXPECT_TRUE(reply.constant);
      EXPECT_EQ(m_host.received().size(), sentWhenFinalized) << "the library called the host after finalize";
    }
    EXPECT_EQ(m_host.finalize(), 0);
    const auto allowed = [&] { return threadsBefore + (m_standInThreads ? m_standInThreads() : 0); };
    EXPECT_TRUE(eventually([&] { return threadCount() <= allowed(); }))
        << threadCount() << " threads, " << allowed() << " allowed";
    m_host.forgetRecords();
    return longest;
  }

  /// Runs `runs` interleavings, seeded from `firstSeed` on, and returns the longest finalize of them. `between`
  /// clears what one left behind before the next.
  std::chrono::steady_clock::duration runAll(unsigned firstSeed, int runs, const Start& start,
                                             const Holding& holding = nullptr,
                                             const std::function<void()>& between = nullptr) {
    std::chrono::steady_clock::duration longest{};
    for (int run = 0; run < runs && !testing::Test::HasFailure(); ++run) {
      const unsigned seed = firstSeed + static_cast<unsigned>(run);
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      if (run > 0 && between) between();
      longest = std::max(longest, this->run(seed, start, holding));
    }
    EXPECT_EQ(m_host.strayReleases(), 0);
    return longest;
  }

private:
  static constexpr int kSenders = 6;

  standins::Host& m_host;
  const StandInThreads m_standInThreads;
  /// The library's own finalize: the host's would first wait for its extensions' deliveries, which may queue behind
  /// a lock of the library that a stalled thread holds.
  int (*const m_finalizeNow)();
};
