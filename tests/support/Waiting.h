#pragma once

#include <functional>
#include <future>

#include "os/Clock.h"

// Both give up, with false, after a real time that only a failing test reaches.

/// Waits until `done`, for effects that announce themselves by no event (a file, a process, a flag).
[[nodiscard]] bool eventually(const std::function<bool()>& done);

/// The same, moving the clock on by `step` between looks. Every time-out that is running meanwhile comes nearer too.
[[nodiscard]] bool advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step = 100ms);

/// Whether `work` ends in that time; when it does not, `unblock` is called to end the wait that holds it, so that the
/// test can fail without hanging.
[[nodiscard]] bool endsInTime(std::future<void>& work, const std::function<void()>& unblock);
