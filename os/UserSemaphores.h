#pragma once

#include <sys/types.h>

#include "os/Clock.h"

namespace os {

// System V semaphore sets that only the processes of this user can take or change. Their keys are visible to every
// user and anyone may make a set under a key first, so a set is used only when this user made and owns it.

/// The set of `count` semaphores under `key` that this user's processes share, made with `firstValue` in semaphore
/// `number` when there is none; that value is set once, by the maker. A set under the key that another user made or
/// may change, as older builds left them, is not used: the result is then a new set of this process's own, made the
/// same way. -1 when no set can be had.
int userSemaphoreSet(key_t key, int count, unsigned short number, int firstValue);

enum class SemaphoreTake { Taken, Busy, Failed };

/// Takes one unit of semaphore `number` of the set with undo, waiting until `deadline` of the clock at most, and not
/// at all once the calling thread was asked to stop. Busy when no unit came in that time; Failed when interrupted or
/// on any other error.
SemaphoreTake takeSemaphoreUnit(int id, unsigned short number, Clock::TimePoint deadline);

}  // namespace os
