#include "download/packages/LoggerBridge.h"

namespace norvu::PackageDownloadManager {

LoggerBridge& LoggerBridge::GetInstance() {
  static LoggerBridge bridge;
  return bridge;
}

void LoggerBridge::setLoggerInfo(tamsel::AbstractLogger* logger, const std::string& moduleName) {
  m_logger = logger;
  m_moduleName = moduleName;
}

void LoggerBridge::write(tamsel::Log_Level level, const char* module, const char* format, std::va_list values) const {
  if (m_logger) m_logger->logit(level, module, "", format, values);
}

#define PDM_LOG_LINE(level, module)     \
  std::va_list values;                  \
  va_start(values, format);             \
  write(level, module, format, values); \
  va_end(values)

void LoggerBridge::trace(const char* format, ...) const {
  PDM_LOG_LINE(tamsel::TRACE, m_moduleName.c_str());
}
void LoggerBridge::debug(const char* format, ...) const {
  PDM_LOG_LINE(tamsel::DEBUG, m_moduleName.c_str());
}
void LoggerBridge::info(const char* format, ...) const {
  PDM_LOG_LINE(tamsel::INFO, m_moduleName.c_str());
}
void LoggerBridge::warn(const char* module, const char* format, ...) const {
  PDM_LOG_LINE(tamsel::WARN, module);
}
void LoggerBridge::error(const char* module, const char* format, ...) const {
  PDM_LOG_LINE(tamsel::ERROR, module);
}

#undef PDM_LOG_LINE

}  // namespace norvu::PackageDownloadManager
