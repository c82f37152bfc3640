/*
 * Turns printf-style calls into records for the logging core. Those without a component argument
 * go through logit, which adds the logger's own component; the others go straight to
 * _sendToRegisteredTarget with the caller's. There the stored target identifier, session and
 * domains join the record, and the core hands it to the targets before the call returns. The
 * fields are read without a lock, so the setters must be done before other threads log.
 */
#include "platform/logging/Logger.h"

#include "platform/logging/LoggingCore.h"

namespace tamsel {

namespace {

// Null keeps the old value and returns false, because a std::string must not be assigned a null
// pointer. An empty text is a value like any other: it replaces the old one and returns true.
bool store(std::string& field, const char* value) {
  if (!value) return false;
  field = value;
  return true;
}

// Lets warn(nullptr, "x") reach the core with an empty source instead of a null pointer.
const char* orEmpty(const char* text) {
  return text ? text : "";
}

}  // namespace

// Each operation gathers its values and hands them on; those that take a component call the core directly.
#define TAMSEL_GATHER(last, call) \
  std::va_list values;            \
  va_start(values, last);         \
  call;                           \
  va_end(values)

Logger::Logger(const char* targetIdentifier) : Logger(targetIdentifier, nullptr, nullptr, nullptr, nullptr) {}

Logger::Logger(const char* targetIdentifier, const char* sessionId, const char* domain, const char* subDomain,
               const char* component)
    : m_core(LoggingCore::getInstance()) {
  // The results are dropped on purpose of no check here: a null argument leaves its field as the
  // empty string it was built as.
  store(m_targetIdentifier, targetIdentifier);
  store(m_sessionId, sessionId);
  store(m_domain, domain);
  store(m_subDomain, subDomain);
  store(m_component, component);
}

// The core looks the identifier up for each record, so a new value redirects the lines that
// follow.
bool Logger::setTargetIdentifier(const char* value) {
  return store(m_targetIdentifier, value);
}
bool Logger::setSessionId(const char* value) {
  return store(m_sessionId, value);
}
bool Logger::setDomain(const char* value) {
  return store(m_domain, value);
}
bool Logger::setSubDomain(const char* value) {
  return store(m_subDomain, value);
}
bool Logger::setComponent(const char* value) {
  return store(m_component, value);
}

void Logger::trace(const char* format, ...) {
  // Checked before va_start, so the early return leaves no argument list open.
  if (!format) return;
  TAMSEL_GATHER(format, logit(TRACE, "", "", format, values));
}

void Logger::debug(const char* format, ...) {
  if (!format) return;
  TAMSEL_GATHER(format, logit(DEBUG, "", "", format, values));
}

void Logger::info(const char* format, ...) {
  if (!format) return;
  TAMSEL_GATHER(format, logit(INFO, "", "", format, values));
}

void Logger::warn(const char* source, const char* format, ...) {
  if (!format) return;
  TAMSEL_GATHER(format, logit(WARN, source, "", format, values));
}

void Logger::error(const char* source, const char* format, ...) {
  if (!format) return;
  TAMSEL_GATHER(format, logit(ERROR, source, "", format, values));
}

void Logger::fatal(const char* source, const char* format, ...) {
  if (!format) return;
  TAMSEL_GATHER(format, logit(FATAL, source, "", format, values));
}

void Logger::log(Log_Level level, const char* source, const char* detail, const char* format, ...) {
  if (!format) return;
  TAMSEL_GATHER(format, logit(level, source, detail, format, values));
}

// Virtual, so an override in a derived class sees the lines of trace, debug, info, warn, error,
// fatal and log, but not those of logTrace to logFatal, which bypass it.
void Logger::logit(Log_Level level, const char* source, const char* detail, const char* format, std::va_list values) {
  _sendToRegisteredTarget(level, source, detail, m_component.c_str(), format, values);
}

void Logger::logTrace(const char* component, const char* format, ...) {
  if (!component || !format) return;
  TAMSEL_GATHER(format, _sendToRegisteredTarget(TRACE, "", "", component, format, values));
}

void Logger::logDebug(const char* component, const char* format, ...) {
  if (!component || !format) return;
  TAMSEL_GATHER(format, _sendToRegisteredTarget(DEBUG, "", "", component, format, values));
}

void Logger::logInfo(const char* component, const char* format, ...) {
  if (!component || !format) return;
  TAMSEL_GATHER(format, _sendToRegisteredTarget(INFO, "", "", component, format, values));
}

void Logger::logWarn(const char* component, const char* source, const char* format, ...) {
  if (!component || !source || !format) return;
  TAMSEL_GATHER(format, _sendToRegisteredTarget(WARN, source, "", component, format, values));
}

void Logger::logError(const char* component, const char* source, const char* format, ...) {
  if (!component || !source || !format) return;
  TAMSEL_GATHER(format, _sendToRegisteredTarget(ERROR, source, "", component, format, values));
}

void Logger::logFatal(const char* component, const char* source, const char* format, ...) {
  if (!component || !source || !format) return;
  TAMSEL_GATHER(format, _sendToRegisteredTarget(FATAL, source, "", component, format, values));
}

#undef TAMSEL_GATHER

void Logger::_sendToRegisteredTarget(Log_Level level, const char* source, const char* detail, const char* component,
                                     const char* format, std::va_list values) {
  // The order changes here: the core takes the component before source and detail, while this
  // method takes it after them. All are plain strings, so the compiler would not notice a swap.
  m_core->log(m_targetIdentifier.c_str(), level, m_sessionId.c_str(), m_domain.c_str(), m_subDomain.c_str(),
              orEmpty(component), orEmpty(source), orEmpty(detail), format, values, 0);
}

void Logger::logHeader(const stLogHeader* header) {
  // The caller gives no level, so a header goes out as INFO, with the logger's own component.
  m_core->logHeader(m_targetIdentifier.c_str(), INFO, m_sessionId.c_str(), m_domain.c_str(), m_subDomain.c_str(),
                    m_component.c_str(), header);
}

}  // namespace tamsel
