#include "os/Clock.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "os/Condition.h"
#include "os/Immortal.h"
#include "os/Stop.h"

namespace os {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using RealClock = std::chrono::steady_clock;

constexpr milliseconds kLongestSystemWait = 1h;
constexpr milliseconds kLongestTimeout = std::chrono::years(100);

/// How far our time runs ahead of real time.
struct Lead {
  Clock::Duration atAnchor{};
  RealClock::time_point anchor;
  double speed = 1;

  Clock::Duration at(RealClock::time_point real) const {
    const double ahead =
        static_cast<double>(atAnchor.count()) + static_cast<double>((real - anchor).count()) * (speed - 1);
    return bounded(ahead);
  }

  /// `nanoseconds` as a lead the clock can hold.
  static Clock::Duration bounded(double nanoseconds) {
    constexpr auto kFurthest = static_cast<double>(Clock::kFurthestLead.count());
    return Clock::Duration(static_cast<Clock::Duration::rep>(std::clamp(nanoseconds, -kFurthest, kFurthest)));
  }
};

std::atomic<bool> adjusted = false;  // spares an untouched clock the lock
std::mutex leadMutex;                // guards `lead`; a leaf
Lead lead;

struct Waiters {
  std::mutex mutex;  // guards the list, and is held while its functions run
  std::vector<const std::function<void()>*> wakes;
};

Waiters& waiters() {
  static Immortal<Waiters> instance;
  return *instance;
}

struct Reading {
  RealClock::time_point real;
  Clock::Duration lead{};
  double speed = 1;

  Clock::TimePoint time() const { return Clock::TimePoint(real.time_since_epoch() + lead); }
};

Reading read() {
  if (!adjusted) return {RealClock::now()};
  const std::lock_guard lock(leadMutex);
  const auto real = RealClock::now();
  return {real, lead.at(real), lead.speed};
}

template <typename Change>
void adjust(Change change) {
  {
    const std::lock_guard lock(leadMutex);
    adjusted = true;
    const auto real = RealClock::now();
    lead = {lead.at(real), real, lead.speed};
    change(lead);
  }
  const std::lock_guard lock(waiters().mutex);
  for (const auto* wake : waiters().wakes) (*wake)();
}

}  // namespace

Clock::TimePoint Clock::now() {
  return read().time();
}

Clock::TimePoint Clock::after(milliseconds timeout) {
  return timeout > kLongestTimeout ? kNever : now() + std::max(timeout, 0ms);
}

std::chrono::system_clock::time_point Clock::wallTime() {
  return std::chrono::system_clock::now() + read().lead;
}

std::int64_t Clock::unixSeconds() {
  return duration_cast<std::chrono::seconds>(wallTime().time_since_epoch()).count();
}

std::int64_t Clock::unixMilliseconds() {
  return duration_cast<milliseconds>(wallTime().time_since_epoch()).count();
}

bool Clock::sleep(milliseconds duration) {
  std::mutex mutex;
  std::unique_lock lock(mutex);
  Condition().waitFor(lock, duration, [] { return false; });
  return !stopRequested();
}

milliseconds Clock::realTimeUntil(TimePoint deadline) {
  const Reading reading = read();
  if (deadline <= reading.time()) return 0ms;
  const std::chrono::duration<double, std::milli> left = (deadline - reading.time()) / reading.speed;
  return left > kLongestSystemWait ? kLongestSystemWait : std::chrono::ceil<milliseconds>(left);
}

void Clock::setSpeed(double factor) {
  if (factor >= kSlowest && factor <= kFastest && factor != read().speed) {
    adjust([factor](Lead& current) { current.speed = factor; });
  }
}

void Clock::advance(milliseconds duration) {
  adjust([duration](Lead& current) {
    current.atAnchor = Lead::bounded(static_cast<double>(current.atAnchor.count()) +
                                     std::chrono::duration<double, std::nano>(duration).count());
  });
}

Wakeup::Wakeup(std::function<void()> wake) : m_wake(std::move(wake)), m_onStop(stopToken(), std::ref(m_wake)) {
  const std::lock_guard lock(waiters().mutex);
  waiters().wakes.push_back(&m_wake);
}

Wakeup::~Wakeup() {
  const std::lock_guard lock(waiters().mutex);
  auto& wakes = waiters().wakes;
  std::erase(wakes, &m_wake);
  // The list is never destroyed; with nobody waiting it holds no memory, so a host that unloads the library after
  // its last wait leaks nothing.
  if (wakes.empty()) std::vector<const std::function<void()>*>().swap(wakes);
}

}  // namespace os
