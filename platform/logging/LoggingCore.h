#pragma once

#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/logging/LogTargetBase.h"

namespace tamsel {

/// The process-wide registry of the file road: hands every record to the targets registered under its identifier.
/// It does not own the targets. It is never destroyed, so loggers that live in statics may log while the process
/// exits. Any thread may call it. A line waits only for its own targets: no lock of the registry is held while a
/// target writes, so registration, and the lines of other targets, never wait for a file that another process
/// holds. Unregistration returns once the lines already being written through the target are done.
class LoggingCore {
public:
  static LoggingCore* getInstance();

  bool registerTarget(LogTargetBase* target);
  bool unregisterTarget(LogTargetBase* target);

  /// Each target gets its own copy of `args`. `timeStampMs` 0 is now.
  [[gnu::format(printf, 9, 0)]] void log(const char* targetIdentifier, Log_Level level, const char* s1, const char* s2,
                                         const char* s3, const char* s4, const char* s5, const char* s6,
                                         const char* format, std::va_list args, uint64_t timeStampMs);
  /// A ready-made message: written as it stands, never read as a format.
  void log(const char* targetIdentifier, Log_Level level, const char* s1, const char* s2, const char* s3,
           const char* s4, const char* s5, const char* s6, const char* message, uint64_t timeStampMs);
  void logHeader(const char* targetIdentifier, Log_Level level, const char* s1, const char* s2, const char* s3,
                 const char* s4, const stLogHeader* header);

  /// The current process id in decimal.
  static std::string generateSessionId();

  LoggingCore() = default;
  LoggingCore(const LoggingCore&) = delete;
  LoggingCore& operator=(const LoggingCore&) = delete;

private:
  /// Calls `write` for each target of `identifier`, with the registry unlocked.
  template <typename Write>
  void forEachTarget(const char* identifier, Write write);

  std::mutex m_mutex;  // guards the two maps; never held while a target opens, writes or closes its file
  std::condition_variable m_writesEnded;
  std::map<std::string, std::vector<LogTargetBase*>> m_targets;
  std::map<const LogTargetBase*, int> m_writers;  // the threads writing through each target now
};

}  // namespace tamsel
