#pragma once

#include <cstdarg>

#include "include/hearthcore_log.h"
#include "platform/logging/AbstractLogger.h"

// The utility library's destinations. Like kLogMessageFnPtr they are set before any thread starts, and only read
// afterwards.
extern "C" {
extern LogMessageFn tamselUtilsLogMessageFnPtr;
extern tamsel::AbstractLogger* tamselUtilsLogger;
}

namespace TamselUtils {

/// Sets where the utility library logs: to `logFunction`, or without one to `logger`.
bool SetLogger(LogMessageFn logFunction, tamsel::AbstractLogger* logger = nullptr);

}  // namespace TamselUtils

/// Logs under one component name; a line with nowhere to go is dropped unformatted. The host masks nothing, so no
/// line may hold a token or a password.
///
///     constexpr Log kLog{"PanelBL"};                     // a component: to the host
///     constexpr Log kLog = Log::utility("FileUtils");    // the utility library
///     kLog.to(logger).warn("Cannot open %s", path.c_str());
class Log {
public:
  constexpr explicit Log(const char* component) : m_component(component) {}

  static constexpr Log utility(const char* component) {
    Log log(component);
    log.m_isUtility = true;
    return log;
  }

  /// The same log, except that `logger`, unless null, takes its lines.
  constexpr Log to(tamsel::AbstractLogger* logger) const {
    Log log = *this;
    log.m_logger = logger;
    return log;
  }

  [[gnu::format(printf, 2, 3)]] void trace(const char* format, ...) const;  // 10
  [[gnu::format(printf, 2, 3)]] void debug(const char* format, ...) const;  // 20
  [[gnu::format(printf, 2, 3)]] void info(const char* format, ...) const;   // 30
  [[gnu::format(printf, 2, 3)]] void warn(const char* format, ...) const;   // 40
  [[gnu::format(printf, 2, 3)]] void error(const char* format, ...) const;  // 50
  [[gnu::format(printf, 2, 3)]] void fatal(const char* format, ...) const;  // 60
  [[gnu::format(printf, 3, 4)]] void at(tamsel::Log_Level level, const char* format, ...) const;

  /// Whether the calling thread is inside the host's log function, and so returns into the library from it.
  static bool writingToTheHost();

private:
  [[gnu::format(printf, 3, 0)]] void write(tamsel::Log_Level level, const char* format, std::va_list values) const;

  const char* m_component;
  bool m_isUtility = false;
  tamsel::AbstractLogger* m_logger = nullptr;
};
