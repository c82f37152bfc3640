/*
 * Declares a logger that keeps the identity shared by its lines, so that call sites pass only what
 * differs from line to line. One family of printf-style calls uses the stored component, the other
 * takes a component with each call; both end in _sendToRegisteredTarget, which passes the line to
 * the shared core. No lock guards the fields, which is why they must be set before logging starts.
 */
#pragma once

#include <cstdarg>
#include <string>

#include "platform/logging/AbstractLogger.h"
#include "platform/logging/LogHeader.h"

namespace tamsel {

class LoggingCore;

/// Writes to the file targets registered with the logging core under its target identifier. Its fields are set
/// right after construction, before it is shared; then any thread may log through it. A call that lacks a required
/// argument does nothing.
class Logger : public AbstractLogger {
public:
  // Leaves session, domains and component empty until their setters are called.
  explicit Logger(const char* targetIdentifier);
  Logger(const char* targetIdentifier, const char* sessionId, const char* domain, const char* subDomain,
         const char* component);
  // Virtual, so that a logger derived from this one may be deleted as a Logger.
  virtual ~Logger() = default;

  // The setters return false for null and keep the value they had.
  bool setTargetIdentifier(const char* value);
  bool setSessionId(const char* value);
  bool setDomain(const char* value);
  bool setSubDomain(const char* value);
  bool setComponent(const char* value);
  // The getters return references into the logger: they show what a later setter writes and end
  // with the logger.
  const std::string& getTargetIdentifier() const { return m_targetIdentifier; }
  const std::string& getSessionId() const { return m_sessionId; }
  const std::string& getDomain() const { return m_domain; }
  const std::string& getSubDomain() const { return m_subDomain; }
  const std::string& getComponent() const { return m_component; }

  // The attribute counts the hidden this as argument 1, so the format is 2 and its first value 3.
  // If a parameter is added, the numbers must move with it, or the compiler checks the wrong ones.
  [[gnu::format(printf, 2, 3)]] void trace(const char* format, ...) override;
  [[gnu::format(printf, 2, 3)]] void debug(const char* format, ...) override;
  [[gnu::format(printf, 2, 3)]] void info(const char* format, ...) override;
  [[gnu::format(printf, 3, 4)]] void warn(const char* source, const char* format, ...) override;
  [[gnu::format(printf, 3, 4)]] void error(const char* source, const char* format, ...) override;
  [[gnu::format(printf, 3, 4)]] void fatal(const char* source, const char* format, ...) override;
  [[gnu::format(printf, 5, 6)]] void log(Log_Level level, const char* source, const char* detail, const char* format,
                                         ...) override;
  // The last number is 0 because the values in a va_list cannot be checked against the format at
  // compile time.
  [[gnu::format(printf, 5, 0)]] void logit(Log_Level level, const char* source, const char* detail, const char* format,
                                           std::va_list values) override;

  [[gnu::format(printf, 3, 4)]] void logTrace(const char* component, const char* format, ...) override;
  [[gnu::format(printf, 3, 4)]] void logDebug(const char* component, const char* format, ...) override;
  [[gnu::format(printf, 3, 4)]] void logInfo(const char* component, const char* format, ...) override;
  // Unlike warn, error and fatal, these three drop the line when source is null.
  [[gnu::format(printf, 4, 5)]] void logWarn(const char* component, const char* source, const char* format,
                                             ...) override;
  [[gnu::format(printf, 4, 5)]] void logError(const char* component, const char* source, const char* format,
                                              ...) override;
  [[gnu::format(printf, 4, 5)]] void logFatal(const char* component, const char* source, const char* format,
                                              ...) override;

  [[gnu::format(printf, 6, 0)]] void _sendToRegisteredTarget(Log_Level level, const char* source, const char* detail,
                                                             const char* component, const char* format,
                                                             std::va_list values);
  void logHeader(const stLogHeader* header);

protected:
  // Not owned: the core is shared and never destroyed, so nothing here frees it.
  LoggingCore* m_core;
  std::string m_sessionId;
  std::string m_domain;
  std::string m_subDomain;
  std::string m_component;
  std::string m_targetIdentifier;
};

}  // namespace tamsel
