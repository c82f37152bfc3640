/*
 * Keeps the targets by identifier and passes each record to those listed under its own.
 * forEachTarget copies the list and counts itself as a writer on each target under the lock, then
 * writes unlocked; unregisterTarget takes the target off the list first and then waits for its
 * count to vanish. A target must therefore not be unregistered from inside its own write, which
 * would wait for itself.
 */
#include "platform/logging/LoggingCore.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "os/Immortal.h"

namespace tamsel {

LoggingCore* LoggingCore::getInstance() {
  // Never destroyed: loggers in statics of their own may still log while the process exits.
  static os::Immortal<LoggingCore> core;
  return &*core;
}

bool LoggingCore::registerTarget(LogTargetBase* target) {
  // Runs before the lock is taken, so a slow open holds up no other thread. A target that reports
  // failure is not listed.
  if (!target || !target->onRegisterTarget()) return false;
  const std::lock_guard lock(m_mutex);
  auto& list = m_targets[target->getIdentifier()];
  if (std::ranges::find(list, target) != list.end()) return true;
  target->incrementRefCount();
  list.push_back(target);
  return true;
}

bool LoggingCore::unregisterTarget(LogTargetBase* target) {
  if (!target) return false;
  {
    std::unique_lock lock(m_mutex);
    // Needs the identifier the target had at registration; under a changed one its entry would not
    // be found.
    const auto found = m_targets.find(target->getIdentifier());
    if (found == m_targets.end()) return true;
    auto& list = found->second;
    const auto position = std::ranges::find(list, target);
    if (position == list.end()) return false;

    target->decrementRefCount();
    list.erase(position);
    if (list.empty()) m_targets.erase(found);
    // No new line reaches the target now; the lines under way end before it closes, and before its owner may
    // delete it.
    m_writesEnded.wait(lock, [&] { return !m_writers.contains(target); });
  }
  // Runs after the lock is released, since closing may be slow. A target with references left is
  // not told to close.
  return target->getRefCount() == 0 ? target->onUnregisterTarget() : true;
}

template <typename Write>
void LoggingCore::forEachTarget(const char* identifier, Write write) {
  if (!identifier) return;
  std::vector<LogTargetBase*> targets;
  {
    const std::lock_guard lock(m_mutex);
    const auto found = m_targets.find(identifier);
    if (found == m_targets.end()) return;
    targets = found->second;
    for (const LogTargetBase* target : targets) ++m_writers[target];
  }
  // The countdown sits in a destructor so that it also happens when write throws; a count left
  // behind would block unregisterTarget for good.
  const struct Done {
    ~Done() {
      {
        const std::lock_guard lock(core.m_mutex);
        for (const LogTargetBase* target : targets) {
          // With two threads in one target the count goes 2, 1, 0. The entry must go at 0, because
          // the waiting unregisterTarget tests whether it exists, not its number.
          if (const auto count = core.m_writers.find(target); --count->second == 0) core.m_writers.erase(count);
        }
      }
      core.m_writesEnded.notify_all();
    }
    LoggingCore& core;
    const std::vector<LogTargetBase*>& targets;
  } done{*this, targets};
  for (LogTargetBase* target : targets) write(*target);
}

void LoggingCore::log(const char* targetIdentifier, Log_Level level, const char* s1, const char* s2, const char* s3,
                      const char* s4, const char* s5, const char* s6, const char* format, std::va_list args,
                      uint64_t timeStampMs) {
  forEachTarget(targetIdentifier, [&](LogTargetBase& target) {
    // Reading a va_list uses it up: without a fresh copy, a second target would start after the
    // values the first one took.
    std::va_list copy;
    va_copy(copy, args);
    target.writeLog(level, s1, s2, s3, s4, s5, s6, format, &copy, timeStampMs, true);
    va_end(copy);
  });
}

void LoggingCore::log(const char* targetIdentifier, Log_Level level, const char* s1, const char* s2, const char* s3,
                      const char* s4, const char* s5, const char* s6, const char* message, uint64_t timeStampMs) {
  forEachTarget(targetIdentifier, [&](LogTargetBase& target) {
    target.writeLog(level, s1, s2, s3, s4, s5, s6, message, nullptr, timeStampMs, true);
  });
}

void LoggingCore::logHeader(const char* targetIdentifier, Log_Level level, const char* s1, const char* s2,
                            const char* s3, const char* s4, const stLogHeader* header) {
  forEachTarget(targetIdentifier,
                [&](LogTargetBase& target) { target.logHeader(level, s1, s2, s3, s4, header, true); });
}

std::string LoggingCore::generateSessionId() {
  return std::to_string(::getpid());
}

}  // namespace tamsel
