/*
 * Writes lines to a log file and looks after its stream and its cross-process lock.
 * onRegisterTarget opens the stream, creates the lock and lets SegmentLogFile cut an oversized
 * file. After that, writeLog takes the lock, checks the size from time to time, and writes a
 * pending header and any notes before the line itself. Passing `lock` as false is for a caller
 * that already holds the lock, as when writeLog has logHeader write the block. onUnregisterTarget
 * closes the stream before it gives up the lock.
 */
#include "platform/logging/LogTargetDefault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "os/Clock.h"
#include "os/Descriptor.h"
#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "platform/files/OSUtils.h"
#include "platform/logging/LinkGuard.h"
#include "platform/logging/LogFileUtils.h"

namespace tamsel {

namespace {

constexpr int kLockProject = 11;
constexpr int64_t kSegmentCheckInterval = 900;  // seconds of line time
constexpr size_t kMessageBuffer = 4096;         // at most 4094 characters are used

int64_t nowInSeconds() {
  return os::Clock::unixSeconds();
}

}  // namespace

LogTargetDefault::LogTargetDefault(const char* identifier) : LogTargetBase(identifier) {
  TamselUtils::OSUtils::OSVersion version;
  const bool known = TamselUtils::OSUtils::GetCurrentOSVersion(version);
  // Version 10.5 turns thread ids off; 10.6, 11.0 and a version that cannot be read leave them on.
  m_threadIdsEnabled = !(known && version.major <= 10 && version.minor <= 5);
  initializeXMLTagNameList();
  initializeHeader();
}

LogTargetDefault::~LogTargetDefault() {
  if (m_lock) m_lock->finalize();
  m_lock.reset();
  m_stream.reset();
}

bool LogTargetDefault::SetStreamHandle(LogStream& stream) {
  using TamselUtils::FileUtils;
  switch (FileUtils::CheckFileType(m_filePath, true)) {
    case FileUtils::kParentIsLink: return false;
    case FileUtils::kPathIsLink:
      if (!FileUtils::DeleteFileAtPath(m_filePath)) return false;
      break;
    default: break;
  }
  if (stream) {
    (void)std::fflush(stream.get());
    // The old stream is closed before the new file is opened, so a failure below leaves `stream`
    // empty, and WriteStream then writes nothing.
    stream.reset();
  }
  bool created = false;
  os::Descriptor file = openFileInSharedFolder(m_filePath, O_WRONLY | O_APPEND, created);
  if (!file) return false;
  // The mode goes through the descriptor: the name may be another file's by now.
  if (created && ::fchmod(file.get(), 0666) != 0) {
    (void)std::fprintf(stderr, "\n Error Set File permissions. errno = %s", os::describeError(errno).c_str());
  }
  stream.reset(::fdopen(file.get(), "a"));
  if (!stream) return false;
  // The stream's fclose now closes the descriptor, so `file` must give it up. This waits for
  // fdopen to succeed, since until then the descriptor has no other owner.
  file.release();
  return true;
}

bool LogTargetDefault::SetStreamPath(const char* name) {
  std::string folder;
  if (!name || !getTempPath(folder)) return false;
  m_filePath = folder;
  return appendPath(m_filePath, name);
}

bool LogTargetDefault::onRegisterTarget() {
  if (!m_fileUsable) return false;
  if (m_filePath.empty() && !SetStreamPath(m_fileName.c_str())) return false;
  if (!SetStreamHandle(m_stream)) return false;
  if (!m_lock) {
    // An unattached lock drops every line of this target; registration stands all the same.
    m_lock = std::make_unique<BinaryLock>();
    m_lock->create(m_filePath, kLockProject);
  }
  // Equal times start the interval at zero: the next size check comes after 900 seconds of line
  // time.
  m_lastSegmentCheck = m_lastLineTime = nowInSeconds();
  if (m_lock->wait()) {
    SegmentLogFile(true);
    m_lock->release();
  }
  m_streamOpen = true;
  return true;
}

bool LogTargetDefault::onUnregisterTarget() {
  if (m_stream) (void)std::fflush(m_stream.get());
  m_stream.reset();
  if (m_lock) m_lock->finalize();
  m_lock.reset();
  m_streamOpen = false;
  return true;
}

void LogTargetDefault::WriteStream(const char* text) {
  if (!m_stream) return;
  // One write per line, so that a line reaches the file whole.
  std::string line = text;
  line += '\n';
  (void)std::fwrite(line.data(), 1, line.size(), m_stream.get());
  (void)std::fflush(m_stream.get());
}

// Empties the file in place through a descriptor, so its name stays and other processes can go on
// appending. The caller must reopen m_stream afterwards, as SegmentLogFile does.
bool LogTargetDefault::cleanFile() {
  if (m_stream) (void)std::fflush(m_stream.get());
  m_stream.reset();
  if (!clearLinkAt(m_filePath)) return false;
  bool created = false;
  const os::Descriptor emptied = openFileInSharedFolder(m_filePath, O_WRONLY, created);
  if (created) (void)::fchmod(emptied.get(), 0666);
  return emptied && ::ftruncate(emptied.get(), 0) == 0;
}

bool LogTargetDefault::writeLog(Log_Level level, const char* s1, const char* s2, const char* s3, const char* s4,
                                const char* s5, const char* s6, const char* format, std::va_list* args,
                                uint64_t timeStampMs, bool lock) {
  // Filtered lines count as success and never wait for the lock: a WARN target (40) leaves here
  // for INFO (30).
  if (m_logLevel > level) return true;
  if (lock) {
    if (!m_lock || !m_lock->wait()) {
      ++m_droppedLines;
      return true;
    }
    // m_lastLineTime still belongs to the previous line, as formatLog sets it further down. With a
    // last check at 1000, a previous line stamped 1900 brings on the check. If SegmentLogFile
    // fails, m_lastSegmentCheck stays, so the next locked line tries again.
    if (m_lastLineTime - m_lastSegmentCheck >= kSegmentCheckInterval && SegmentLogFile(true)) {
      m_lastSegmentCheck = m_lastLineTime;
    }
  }
  if (m_headerPending) logHeader(INFO, s1, s2, s3, s4, nullptr, false);

  char buffer[kMessageBuffer] = {};
  const char* message = format ? format : "";
  // Without `args` the message is not treated as a format: its percent signs stay, and the
  // buffer's length does not cut it.
  if (args && format) {
    getLogMessage(buffer, sizeof buffer, format, args);
    message = buffer;
  }
  std::string line;
  // Reading and zeroing are one step, so a drop that another thread counts meanwhile goes into a
  // later note. After a cut, the first header line that is written carries this note, as it passes
  // through here first.
  if (const unsigned dropped = m_droppedLines.exchange(0); dropped > 0) {
    const std::string note = std::to_string(dropped) + " earlier lines were dropped: the log file's lock was busy";
    formatLog(timeStampMs, level, s1, s2, s3, s4, s5, s6, note.c_str(), line);
    WriteStream(line.c_str());
    // formatLog appends to `line`, so what was written must be cleared before the next use.
    line.clear();
  }
  // After the header block, whose lines come through here without the lock.
  if (lock && !m_cutNote.empty()) {
    formatLog(timeStampMs, level, s1, s2, s3, s4, s5, s6, m_cutNote.c_str(), line);
    WriteStream(line.c_str());
    line.clear();
    m_cutNote.clear();
  }
  formatLog(timeStampMs, level, s1, s2, s3, s4, s5, s6, message, line);
  WriteStream(line.c_str());

  if (lock) m_lock->release();
  return true;
}

}  // namespace tamsel
