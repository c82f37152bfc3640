#pragma once

#include <string>

#include "platform/logging/AbstractLogger.h"

namespace norvu::PackageDownloadManager {

/// Where the package workflow's classes log: an embedder's logger, or nowhere. The logger is set, if at all, before
/// any workflow starts, and only read afterwards, so it takes no lock.
class LoggerBridge {
public:
  static LoggerBridge& GetInstance();

  void setLoggerInfo(tamsel::AbstractLogger* logger, const std::string& moduleName);
  tamsel::AbstractLogger* getLoggerPtr() const { return m_logger; }
  std::string getModuleName() const { return m_moduleName; }

  // Each drops its line when no logger is set.
  [[gnu::format(printf, 2, 3)]] void trace(const char* format, ...) const;
  [[gnu::format(printf, 2, 3)]] void debug(const char* format, ...) const;
  [[gnu::format(printf, 2, 3)]] void info(const char* format, ...) const;
  [[gnu::format(printf, 3, 4)]] void warn(const char* module, const char* format, ...) const;
  [[gnu::format(printf, 3, 4)]] void error(const char* module, const char* format, ...) const;

private:
  LoggerBridge() = default;
  [[gnu::format(printf, 4, 0)]] void write(tamsel::Log_Level level, const char* module, const char* format,
                                           std::va_list values) const;

  tamsel::AbstractLogger* m_logger = nullptr;
  std::string m_moduleName;
};

/// The bridge, for one line: `pdmLog().warn("Asset", "...")`.
inline const LoggerBridge& pdmLog() {
  return LoggerBridge::GetInstance();
}

inline constexpr const char* kPDMModule = "PackageDownloadManager";

}  // namespace norvu::PackageDownloadManager
