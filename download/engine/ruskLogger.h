#pragma once

#include <memory>

#include "platform/logging/LogTargetDefault.h"
#include "platform/logging/Logger.h"

/// The engine's own log, "VAV.log" in the console user's log folder. One logger is shared by every download of the
/// process. Any thread may call these: a caller's logger stays alive while it writes, even when a library reference
/// closes the log meanwhile; the next use opens it again.
class ruskLogger : public tamsel::Logger {
public:
  static constexpr const char* kIdentifier = "Harl";
  static constexpr const char* kFileName = "VAV.log";

  ruskLogger();
  ~ruskLogger() override;
  ruskLogger(const ruskLogger&) = delete;
  ruskLogger& operator=(const ruskLogger&) = delete;

  static void initLogger();
  /// Never null.
  static std::shared_ptr<ruskLogger> getCurrentLogger();
  static void closeLogger();
  static bool isOpen();
  /// The folder of the log file.
  static std::string logFolder();

  /// Registers this logger's own target for the file in `folder`.
  void attachTarget(const std::string& folder);

private:
  std::unique_ptr<tamsel::LogTargetDefault> m_target;
};

/// The engine's logger, for one line: `ruskLog()->info("...")`.
inline std::shared_ptr<ruskLogger> ruskLog() {
  return ruskLogger::getCurrentLogger();
}
