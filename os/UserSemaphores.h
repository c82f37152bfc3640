#pragma once

#include <sys/types.h>

#include <chrono>

#include "os/Clock.h"

namespace os {

// System V semaphore sets that only the processes of this user can take or change. Their keys are visible to every
// user and anyone may make a set under a key first, so a set is used only when this user made and owns it.

/// The set of `count` semaphores under `key` that this user's processes share, made with `firstValue` in semaphore
/// `number` when there is none; that value is set once, by the maker. A set of this user's that others could change,
/// as older builds left them, is closed to them, and a unit that they may have taken from or added to semaphore
/// `number` is undone. Where another user holds the key, the first of a few keys of this user's own that no other
/// user holds is used instead, the same in all of the user's processes. -1 when no set can be had: nothing is ever
/// made for one process alone, so nothing is left behind when a process ends without detaching.
int userSemaphoreSet(key_t key, int count, unsigned short number, int firstValue);

enum class SemaphoreTake { Taken, Busy, Failed };

/// How long a wait goes on once the calling thread was asked to stop: far longer than one of this user's processes
/// holds a lock for one line, so that only a stuck holder costs the stopping thread its turn.
inline constexpr std::chrono::milliseconds kStoppingWait{500};

/// Takes one unit of semaphore `number` of the set with undo, waiting until `deadline` of the clock at most, and no
/// more than kStoppingWait from the moment the calling thread was asked to stop. Busy when no unit came in that
/// time; Failed when interrupted or on any other error.
SemaphoreTake takeSemaphoreUnit(int id, unsigned short number, Clock::TimePoint deadline);

}  // namespace os
