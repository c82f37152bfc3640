#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/logging/BinaryLock.h"
#include "platform/logging/LogTargetBase.h"

namespace tamsel {

/// Writes lines to one file that other threads and processes may share: each line whole, under the file's
/// cross-process lock, with tokens and credential elements masked. Cuts the file into dated segments when it grows
/// past a size that depends on the level, and keeps the two newest of today and yesterday.
/// A line that cannot have the lock within the lock's bound is dropped; the next line written says how many were.
/// The stream, the header state and the time stamps are used only under the cross-process lock, except while the
/// target is registered or unregistered.
class LogTargetDefault : public LogTargetBase {
public:
  explicit LogTargetDefault(const char* identifier);
  ~LogTargetDefault() override;

  bool SetStreamHandle(LogStream& stream) override;
  bool onRegisterTarget() override;
  bool onUnregisterTarget() override;
  bool writeLog(Log_Level level, const char* s1, const char* s2, const char* s3, const char* s4, const char* s5,
                const char* s6, const char* format, std::va_list* args, uint64_t timeStampMs, bool lock) override;
  void logHeader(Log_Level level, const char* s1, const char* s2, const char* s3, const char* s4,
                 const stLogHeader* header, bool lock) override;
  /// Writes `text` and a newline, and flushes.
  virtual void WriteStream(const char* text);

  bool SetStreamPath(const char* name);
  /// Empties the log file; the stream stays closed.
  bool cleanFile();

  // Lines
  void formatLog(uint64_t timeStampMs, Log_Level level, const char* s1, const char* s2, const char* s3, const char* s4,
                 const char* s5, const char* s6, const char* message, std::string& line);
  static std::string getLogLevelString(Log_Level level);
  /// The time part of a line, into a buffer of at least 256 bytes.
  void getTimeStr(uint64_t timeStampMs, char* buffer);
  std::string getCurrentThreadID() const;
  void hideDataOfXMLTag(const char* message, std::string& text) const;
  static void hideDataOfXMLTagHelper(std::string& text, int start, int end, int openTagLength);

  // Rotation and retention
  bool SegmentLogFile(bool unused = true);
  int removeLogFilesExceptLastN(int n);
  int removeLogFilesBeforeNDays(int n);
  bool renameLogFile();
  const std::string& getRenamedFilePath() const { return m_renamedFilePath; }

  bool threadIdsEnabled() const { return m_threadIdsEnabled; }
  void setThreadIdsEnabled(bool enabled) { m_threadIdsEnabled = enabled; }
  bool isHeaderPending() const { return m_headerPending; }
  const stLogHeader& getDefaultHeader() const { return m_defaultHeader; }

private:
  void initializeXMLTagNameList();
  void initializeHeader();
  /// The folder, base name and extension of the live file, and the segments to keep.
  int removeLogFiles(int days, bool keepNewest);

  std::unique_ptr<BinaryLock> m_lock;
  std::atomic<unsigned> m_droppedLines = 0;  // lines not written for want of the lock, told in the next line written
  std::string m_cutNote;  // why the last cut kept no copy, told after the header; used under the lock
  stLogHeader m_defaultHeader;
  bool m_headerPending = false;
  bool m_threadIdsEnabled = true;
  std::string m_renamedFilePath;
  int64_t m_lastSegmentCheck = 0;
  int64_t m_lastLineTime = 0;
  std::vector<std::string> m_maskedTags;
};

/// Turns a live file's path into the name of a segment cut now: "VAV.log" becomes "VAV 2026-12-20 06-38-51.log".
bool appendTimeStampToFile(std::string& path);

}  // namespace tamsel
