#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

using namespace std::chrono_literals;

namespace os {

/// The library's one source of time. It follows real time unless it is sped up or moved forward, which shortens
/// every sleep, time-out and back-off alike. Any thread may call it.
class Clock {
public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::time_point<Clock, Duration>;

  /// The deadline of a wait without a limit.
  static constexpr TimePoint kNever = TimePoint::max();
  /// How far the clock can run ahead of, or behind, real time: half of what its readings can hold, so that a
  /// deadline of the longest time-out still fits.
  static constexpr Duration kFurthestLead = Duration::max() / 2;

  /// Monotonic time.
  static TimePoint now();
  /// The deadline `timeout` from now; kNever for one too far away to express.
  static TimePoint after(std::chrono::milliseconds timeout);

  /// Calendar time.
  static std::chrono::system_clock::time_point wallTime();
  static std::int64_t unixSeconds();
  static std::int64_t unixMilliseconds();

  /// False when the calling thread was asked to stop, before or during the sleep: a loop must then end.
  static bool sleep(std::chrono::milliseconds duration);

  /// The real time left until `deadline`, rounded up and capped to fit the time-out of a system call.
  /// Whoever blocks for that long holds a Wakeup, and asks again afterwards.
  static std::chrono::milliseconds realTimeUntil(TimePoint deadline);

  /// The speeds the clock can keep: every reading fits, and no wait grows past a system call's time-out.
  static constexpr double kSlowest = 0.001;
  static constexpr double kFastest = 1000;

  /// Lets `factor` seconds pass in each real second. A factor outside kSlowest to kFastest is ignored.
  static void setSpeed(double factor);
  /// Jumps forward, ending the waits that fall due. The clock stops at kFurthestLead ahead of real time.
  static void advance(std::chrono::milliseconds duration);
};

/// While it lives, calls `wake` (on any thread) whenever a blocked caller should look again: the clock was changed,
/// or the constructing thread was asked to stop. `wake` must be brief and must not call into the clock.
class Wakeup {
public:
  explicit Wakeup(std::function<void()> wake);
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

private:
  std::function<void()> m_wake;
  std::stop_callback<std::reference_wrapper<std::function<void()>>> m_onStop;
};

}  // namespace os
