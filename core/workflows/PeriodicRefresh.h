#pragma once

#include <chrono>

class ApplicationContext;
struct counterItem;

/// How long the periodic refresh thread waits between two pumps of the timer registry, unless woken.
inline constexpr std::chrono::milliseconds kPeriodicPumpInterval{5000};

/// The periodic refresh thread: reads the interval settings, registers signals 4, 6 and 5 and pumps the timer
/// registry until the run flag is cleared or the stop flag is set. `context` is the ApplicationContext.
void periodicRefreshThread(void* context);

/// Starts the periodic refresh thread on the context's holder, under the context's thread-start lock, so that a stop
/// either finds the thread or keeps it from starting. False, with nothing started, once stop is set.
bool startPeriodicRefreshThread(ApplicationContext& context);

/// Replaces the panel-refresh and context-fetch intervals by the local configuration's non-zero values. Whoever
/// registers one of those signals reads them first.
void readRefreshIntervals(ApplicationContext& context);

/// The timer callback of signals 3 to 6; runs on the periodic refresh thread under the registry's lock.
void periodicSignalHandler(counterItem& item);
