/*
 * Declares the printf-style interface through which log lines reach a logger object, once under
 * its own component name and once under a name given by the caller. The order of the virtual
 * functions is part of the binary interface: implementations and callers must be built against the
 * same one.
 */
#pragma once

#include <cstdarg>

#include "platform/logging/LogLevel.h"

namespace tamsel {

/// A destination for log lines other than the host. Its owner deletes it through its concrete type.
class AbstractLogger {
public:
  // Under the logger's own component name.
  [[gnu::format(printf, 2, 3)]] virtual void trace(const char* format, ...) = 0;
  // The numbers in the format attribute count the hidden object as argument 1, so here the format
  // is argument 2 and its values start at 3. They must shift when a parameter is added.
  [[gnu::format(printf, 2, 3)]] virtual void debug(const char* format, ...) = 0;
  [[gnu::format(printf, 2, 3)]] virtual void info(const char* format, ...) = 0;
  [[gnu::format(printf, 3, 4)]] virtual void warn(const char* source, const char* format, ...) = 0;
  [[gnu::format(printf, 3, 4)]] virtual void error(const char* source, const char* format, ...) = 0;
  [[gnu::format(printf, 3, 4)]] virtual void fatal(const char* source, const char* format, ...) = 0;
  [[gnu::format(printf, 5, 6)]] virtual void log(Log_Level level, const char* source, const char* detail,
                                                 const char* format, ...) = 0;
  // The 0 says that the values are in a list, which the compiler cannot check against the format.
  // The caller must not read the list again after the call, only end it.
  [[gnu::format(printf, 5, 0)]] virtual void logit(Log_Level level, const char* source, const char* detail,
                                                   const char* format, std::va_list values) = 0;

  // Under the given component name.
  [[gnu::format(printf, 3, 4)]] virtual void logTrace(const char* component, const char* format, ...) = 0;
  [[gnu::format(printf, 3, 4)]] virtual void logDebug(const char* component, const char* format, ...) = 0;
  [[gnu::format(printf, 3, 4)]] virtual void logInfo(const char* component, const char* format, ...) = 0;
  [[gnu::format(printf, 4, 5)]] virtual void logWarn(const char* component, const char* source, const char* format,
                                                     ...) = 0;
  [[gnu::format(printf, 4, 5)]] virtual void logError(const char* component, const char* source, const char* format,
                                                      ...) = 0;
  [[gnu::format(printf, 4, 5)]] virtual void logFatal(const char* component, const char* source, const char* format,
                                                      ...) = 0;

protected:
  // Being protected, it makes a delete through an AbstractLogger pointer fail to compile.
  ~AbstractLogger() = default;
};

}  // namespace tamsel
