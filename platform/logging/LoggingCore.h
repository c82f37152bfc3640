#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/logging/LogTargetBase.h"

namespace tamsel {

/// The process-wide registry of the file road: hands every record to the targets registered under its identifier.
/// It does not own the targets. It is never destroyed, so loggers that live in statics may log while the process
/// exits. Any thread may call it; registration excludes logging for its moment.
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
  std::shared_mutex m_mutex;  // guards m_targets; shared while a record is handed out
  std::map<std::string, std::vector<LogTargetBase*>> m_targets;
};

}  // namespace tamsel
