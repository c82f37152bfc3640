/*
 * Sends a log line to one destination, chosen anew for each call. The public functions start the
 * argument list and pass it to write, which formats the text once and hands it to a logger object
 * or to the host's function. The destinations are plain globals without a lock.
 */
#include "platform/logging/Log.h"

#include <string>

#include "platform/strings/Text.h"

LogMessageFn kLogMessageFnPtr = nullptr;
const char* kModuleName = "zethearthcore";
LogMessageFn tamselUtilsLogMessageFnPtr = nullptr;
tamsel::AbstractLogger* tamselUtilsLogger = nullptr;

namespace {

// Initial-exec, like every thread-local of the library: the host's threads reach it without a lazily made block.
[[gnu::tls_model("initial-exec")]] thread_local int tWritesToTheHost = 0;

}  // namespace

// The count belongs to the calling thread, so another thread's write to the host does not show
// here.
bool Log::writingToTheHost() {
  return tWritesToTheHost > 0;
}

bool TamselUtils::SetLogger(LogMessageFn logFunction, tamsel::AbstractLogger* logger) {
  tamselUtilsLogMessageFnPtr = logFunction;
  tamselUtilsLogger = logger;
  return true;
}

void Log::write(tamsel::Log_Level level, const char* format, std::va_list values) const {
  const LogMessageFn host = m_isUtility ? tamselUtilsLogMessageFnPtr : kLogMessageFnPtr;
  tamsel::AbstractLogger* logger = m_logger;
  // The utility library's logger is the last choice: a logger given with `to` comes first, then
  // the host's function.
  if (!logger && !host && m_isUtility) logger = tamselUtilsLogger;

  if (logger) {
    // The text is already formatted, so it travels as the value of "%s"; passed as the format
    // itself, a line with "50%" in it would be parsed again. The component goes into the `detail`
    // argument.
    logger->log(level, "", m_component, "%s", formatTextList(format, values).c_str());
  } else if (host) {
    const char* module = m_isUtility ? "TamselUtils" : kModuleName;
    const std::string text = formatTextList(format, values);
    // A count and not a flag, because the host may call back into the library, which may log
    // again. When that inner write ends, the count falls from 2 to 1 and the outer one still
    // shows.
    ++tWritesToTheHost;
    host(level, module, m_component, "", "", "%s", text.c_str());
    --tWritesToTheHost;
  }
}

void Log::at(tamsel::Log_Level level, const char* format, ...) const {
  std::va_list values;
  va_start(values, format);
  write(level, format, values);
  va_end(values);
}

void Log::trace(const char* format, ...) const {
  std::va_list values;
  va_start(values, format);
  write(tamsel::TRACE, format, values);
  va_end(values);
}

void Log::debug(const char* format, ...) const {
  std::va_list values;
  va_start(values, format);
  write(tamsel::DEBUG, format, values);
  va_end(values);
}

void Log::info(const char* format, ...) const {
  std::va_list values;
  va_start(values, format);
  write(tamsel::INFO, format, values);
  va_end(values);
}

void Log::warn(const char* format, ...) const {
  std::va_list values;
  va_start(values, format);
  write(tamsel::WARN, format, values);
  va_end(values);
}

void Log::error(const char* format, ...) const {
  std::va_list values;
  va_start(values, format);
  write(tamsel::ERROR, format, values);
  va_end(values);
}

void Log::fatal(const char* format, ...) const {
  std::va_list values;
  va_start(values, format);
  write(tamsel::FATAL, format, values);
  va_end(values);
}
