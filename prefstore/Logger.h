#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>

#include "platform/logging/LogLevel.h"
#include "platform/logging/LogTargetDefault.h"
#include "platform/logging/Logger.h"
#include "prefstore/BraskSemaphores.h"

/// The preference store's own log: the file "Ferrule.log" in the user's logs folder, shared by every process of the
/// user that loads the store. Each line is written under a semaphore of all those processes. Any thread may call it.
class Logger : public tamsel::Logger {
public:
  /// The levels of `setLogLevel`, from the fewest lines to the most.
  enum Log_Level : int { kFatal = 1, kError, kWarn, kInfo, kDebug, kTrace };

  static Logger* getInstance();

  /// Sets the file's level for all, and enables (never disables) this process's trace, debug and info lines down to
  /// it. A level outside 1 to 6 leaves the file's level alone. Null texts keep the current ones.
  void setLogLevel(Log_Level level, const char* subdomain, const char* sessionId);

  // Trace, debug and info lines are dropped until `setLogLevel` enables them.
  [[gnu::format(printf, 3, 4)]] void logTrace(const char* module, const char* format, ...) override;
  [[gnu::format(printf, 3, 4)]] void logDebug(const char* module, const char* format, ...) override;
  [[gnu::format(printf, 3, 4)]] void logInfo(const char* module, const char* format, ...) override;
  // These hide the base's three-argument forms.
  [[gnu::format(printf, 3, 4)]] void logWarn(const char* module, const char* format, ...);
  [[gnu::format(printf, 3, 4)]] void logError(const char* module, const char* format, ...);
  [[gnu::format(printf, 3, 4)]] void logFatal(const char* module, const char* format, ...);

  /// Writes a line given as "LEVEL|||component|||text".
  void logSimpleMessage(const char* message);
  static void parseMessageFromScript(const char* message, tamsel::Log_Level& level, std::string& component,
                                     std::string& text);

  /// The one road to the file; `text` is written as it stands.
  bool sendMessageToTamselLogger(tamsel::Log_Level level, const char* field1, const char* field2, const char* field3,
                                 const char* field4, const char* field5, const char* field6, const char* text);

  int getCurrentLogLevel();
  static const char* getCurrentTime();
  static bool GetNativeStringFromString(const std::string& in, std::string& out);
  bool finalize() { return true; }

  ~Logger() override;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

private:
  Logger();
  [[gnu::format(printf, 4, 0)]] void write(tamsel::Log_Level level, const char* module, const char* format,
                                           std::va_list values);

  std::mutex m_mutex;  // guards the base's session id and subdomain, and orders this process's writes
  std::unique_ptr<tamsel::LogTargetDefault> m_target;
  std::unique_ptr<BraskLoggingFileOperationFlag> m_fileFlag;
  // Read without the mutex.
  std::atomic<bool> m_trace = false;
  std::atomic<bool> m_debug = false;
  std::atomic<bool> m_info = false;
  std::atomic<bool> m_warn = false;
  std::atomic<bool> m_error = false;
  std::atomic<bool> m_fatal = false;
};
