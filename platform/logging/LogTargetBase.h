#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "os/Owned.h"
#include "platform/logging/LogHeader.h"
#include "platform/logging/LogLevel.h"

namespace tamsel {

using LogStream = os::Owned<std::FILE, std::fclose>;

/// A destination of the file road, registered with the `LoggingCore` under its identifier. Its creator owns it and
/// unregisters it before deleting it. Settings are made on one thread before registration.
class LogTargetBase {
public:
  LogTargetBase();
  explicit LogTargetBase(const char* identifier);
  LogTargetBase(const LogTargetBase&) = delete;
  LogTargetBase& operator=(const LogTargetBase&) = delete;

  /// Opens the log file at the target's path for appending into `stream`.
  virtual bool SetStreamHandle(LogStream& stream) = 0;
  virtual ~LogTargetBase();
  virtual bool onRegisterTarget() = 0;
  virtual bool onUnregisterTarget() = 0;
  /// Writes one line. `args` null: `format` is a ready-made message, written as it stands. `timeStampMs` 0 is now.
  virtual bool writeLog(Log_Level level, const char* s1, const char* s2, const char* s3, const char* s4, const char* s5,
                        const char* s6, const char* format, std::va_list* args, uint64_t timeStampMs, bool lock) = 0;
  virtual void logHeader(Log_Level level, const char* s1, const char* s2, const char* s3, const char* s4,
                         const stLogHeader* header, bool lock) = 0;

  void setDefaultValues();
  bool setIdentifier(const char* identifier);
  const std::string& getIdentifier() const { return m_identifier; }

  Log_Level getLogLevel() const { return m_logLevel; }
  /// Sets the minimum level; marker files in the user's logs folder may ask for more detail.
  void setLogLevel(int level);
  /// Names the file and its folder (the default log folder when none is given) and opens it once.
  bool setLogFile(const char* fileName, const char* folder = nullptr);
  const std::string& getFileName() const { return m_fileName; }
  const std::string& getFilePath() const { return m_filePath; }
  bool isFileUsable() const { return m_fileUsable; }
  bool isStreamOpen() const { return m_streamOpen; }

  void incrementRefCount();
  void decrementRefCount();
  uint32_t getRefCount();

protected:
  std::string m_identifier;
  std::string m_separator;
  std::string m_fileName;
  std::string m_filePath;
  Log_Level m_logLevel = INFO;
  LogStream m_stream;
  bool m_fileUsable = true;
  bool m_streamOpen = false;

private:
  uint32_t m_refCount = 0;
  std::mutex m_refCountMutex;  // guards m_refCount only
};

}  // namespace tamsel
