#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "standins/host/Host.h"

/// How long a stalled party may hold finalize: a margin that load cannot eat, far below the minute it stalls for.
inline constexpr auto kStalledFinalizeMargin = std::chrono::seconds(5);

/// Adds the line "state<TAB>seconds" to the file that HEARTHCORE_FINALIZE_FIGURES names, for the finalize benchmark.
inline void addFinalizeFigure(const std::string& state, std::chrono::duration<double> took) {
  if (const char* figures = std::getenv("HEARTHCORE_FINALIZE_FIGURES"); figures && *figures) {
    std::ofstream(figures, std::ios::app) << state << '\t' << took.count() << '\n';
  }
}

/// Finalises the host's library and returns how long it took, and in `result` what finalize answered. Its time is a
/// figure of the finalize benchmark when finalize answered 0.
inline std::chrono::duration<double> finalizeWhileStalled(standins::Host& host, const std::string& state,
                                                          int* answered = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  const int result = host.finalize();
  if (answered) *answered = result;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (result == 0) addFinalizeFigure(state, took);
  return took;
}

/// Whether the library's own finalize, called past the host's, answered 0 within the margin. The host's would first
/// wait for its own deliveries when they queue behind the same lock as the calls under way. Its time is a figure of
/// the finalize benchmark under `state` when it answered 0.
inline testing::AssertionResult libraryFinalizesWhileStalled(const standins::Host& host, const std::string& state) {
  using Finalize = int (*)();
  const auto finalizeNow = reinterpret_cast<Finalize>(host.symbol("finalize"));
  const auto start = std::chrono::steady_clock::now();
  const int answered = finalizeNow();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (answered != 0) return testing::AssertionFailure() << "finalize answered " << answered;
  addFinalizeFigure(state, took);
  if (took >= kStalledFinalizeMargin) return testing::AssertionFailure() << "finalize took " << took.count() << " s";
  return testing::AssertionSuccess() << "finalize took " << took.count() << " s";
}

/// The host holding its answers to one message: each synchronous call that `holds` picks waits until the test lets
/// the answers go, or a minute has passed, and then answers `answer`. The others are answered at once.
class HeldAnswer {
public:
  using Picks = std::function<bool(const standins::HostMessage&)>;

  HeldAnswer(standins::Host& host, const std::string& name, std::string answer = "", Picks holds = nullptr)
      : m_host(host) {
    host.respond(name,
                 [this, answer = std::move(answer), holds = std::move(holds)](const standins::HostMessage& message) {
                   if (message.isAsync || (holds && !holds(message))) return answer;
                   std::unique_lock lock(m_mutex);
                   ++m_held;
                   m_changed.notify_all();
                   m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_released; });
                   return answer;
                 });
  }

  /// Whether a call is held, waiting for it.
  bool waitUntilHeld(std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_held > 0; });
  }

  /// What finalize does while the answer is held, and once it goes.
  struct Finalized {
    int answered = -1;
    /// From the answer's release to finalize's return; negative when finalize returned before the release.
    std::chrono::duration<double> afterRelease{};
    /// What the host was sent from the release on.
    std::size_t sentAfterRelease = 0;
  };

  /// Finalises the library, lets the answers go `holdFor` later, and tells how finalize went. Its time after the
  /// release is a figure of the finalize benchmark, under `state`.
  Finalized finalizeThrough(const std::string& state, std::chrono::milliseconds holdFor = std::chrono::seconds(1)) {
    std::chrono::steady_clock::time_point released;
    std::size_t sentBefore = 0;
    std::thread releaser([&] {
      std::this_thread::sleep_for(holdFor);
      const std::lock_guard lock(m_mutex);
      sentBefore = m_host.received().size();
      released = std::chrono::steady_clock::now();
      m_released = true;
      m_changed.notify_all();
    });
    Finalized result;
    result.answered = m_host.finalize();
    const auto returned = std::chrono::steady_clock::now();
    releaser.join();
    result.afterRelease = returned - released;
    result.sentAfterRelease = m_host.received().size() - sentBefore;
    if (result.answered == 0) addFinalizeFigure(state, result.afterRelease);
    return result;
  }

private:
  standins::Host& m_host;
  std::mutex m_mutex;  // guards the fields below
  std::condition_variable m_changed;
  int m_held = 0;
  bool m_released = false;
};
