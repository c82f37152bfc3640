/*
 * Polls conditions and futures against a real-time limit taken from the steady clock, so moving
 * `os::Clock` does not use it up.
 */
#include "tests/support/Waiting.h"

#include <thread>

namespace {

constexpr auto kPatience = 40s;
constexpr auto kLookInterval = 2ms;

}  // namespace

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kLookInterval);
  }
  return true;
}

bool advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step) {
  return eventually([&] {
    // Looks before moving the clock, so a condition that already holds leaves it untouched.
    if (done()) return true;
    os::Clock::advance(step);
    return false;
  });
}

bool endsInTime(std::future<void>& work, const std::function<void()>& unblock) {
  if (work.wait_for(kPatience) == std::future_status::ready) return true;
  unblock();
  return false;
}
