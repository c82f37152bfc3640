/*
 * Holds a log target's settings: its identifier, file path, minimum level, reference count and
 * whether its file could be opened. Construction fills in the defaults; setLogFile then builds the
 * path and tries it through the subclass's SetStreamHandle, and m_fileUsable keeps the outcome.
 * setLogLevel looks for marker files named after m_fileName, so a level set before setLogFile is
 * checked against the earlier name and is not checked again by setLogFile. Apart from the
 * reference count, nothing here is locked.
 */
#include "platform/logging/LogTargetBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/ConsoleUser.h"
#include "os/Descriptor.h"
#include "platform/logging/LogFileUtils.h"

namespace tamsel {

namespace {

constexpr const char* kSeparator = " | ";
constexpr const char* kDefaultFileName = "Tamsel.log";
constexpr const char* kDefaultSubfolder = "/Starloom/Orrin";
constexpr const char* kSharedMarker = "vendle";

bool markerExists(const std::string& folder, std::string name, const char* extension) {
  std::string path = folder;
  return changeFileExtension(name, extension) && appendPath(path, name) && fileExistsAtPath(path);
}

/// The product's folders in the logs folder belong to the console user, who may read, write and search them.
/// Through a descriptor of the folder itself: its parent may already be the user's, who could put a link in its place.
void handOverToUser(const os::ConsoleUser& user, const std::string& folder) {
  const os::Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!opened || ::fstat(opened.get(), &status) != 0) return;
  // Ownership goes first: when it cannot be given, the mode stays as it was. The owner's bits are
  // added to the present ones, so 0555 becomes 0755.
  if (::fchown(opened.get(), user.userId, user.groupId) == 0) ::fchmod(opened.get(), status.st_mode | S_IRWXU);
}

}  // namespace

LogTargetBase::LogTargetBase() {
  setDefaultValues();
}

LogTargetBase::LogTargetBase(const char* identifier) : LogTargetBase() {
  if (identifier) m_identifier = identifier;
}

LogTargetBase::~LogTargetBase() {
  std::lock_guard lock(m_refCountMutex);
  m_refCount = 0;
}

void LogTargetBase::setDefaultValues() {
  m_separator = kSeparator;
  m_fileName = kDefaultFileName;
  m_filePath.clear();
  m_fileUsable = true;
  // The marker check reads m_fileName, so the default name has to be in place by now.
  setLogLevel(INFO);
  {
    std::lock_guard lock(m_refCountMutex);
    m_refCount = 0;
  }
  m_streamOpen = false;
}

bool LogTargetBase::setIdentifier(const char* identifier) {
  if (!identifier) return false;
  m_identifier = identifier;
  return true;
}

void LogTargetBase::setLogLevel(int level) {
  m_logLevel = static_cast<Log_Level>(level);
  std::string folder;
  if (!getMarkerLogsPath(folder) && !getTempPath(folder)) return;

  // The first marker found ends the checks.
  if (markerExists(folder, m_fileName, "trace")) {
    m_logLevel = TRACE;
  } else if (markerExists(folder, m_fileName, "debug")) {
    // The test keeps a requested TRACE (10) from being raised to DEBUG (20), while INFO (30) comes
    // down to 20. Once this branch matches, a shared trace marker is no longer looked for.
    if (level > DEBUG) m_logLevel = DEBUG;
  } else if (markerExists(folder, kSharedMarker, "trace")) {
    m_logLevel = TRACE;
  } else if (markerExists(folder, kSharedMarker, "debug") && level > DEBUG) {
    m_logLevel = DEBUG;
  }
}

bool LogTargetBase::setLogFile(const char* fileName, const char* folder) {
  const bool named = fileName && *fileName;
  const std::string name = named ? fileName : m_fileName;

  if (folder && *folder) {
    m_filePath = folder;
  } else {
    std::string logs;
    if (getTempPath(logs)) m_filePath = logs;
    m_filePath += kDefaultSubfolder;
    if (!folderExitsAtPath(m_filePath)) {
      createDirectoryPath(m_filePath);
      const auto user = os::consoleUser();
      if (user && !logs.empty()) {
        // Reached when the folder was missing. Its parent may have been made along with it, so
        // both are handed over.
        handOverToUser(*user, logs + "/Starloom");
        handOverToUser(*user, m_filePath);
      }
    }
  }

  if (named && !isFileName(name)) {
    m_fileUsable = false;
    return false;
  }
  if (!appendPath(m_filePath, name)) {
    m_fileUsable = false;
    return false;
  }
  getFilePathBaseName(m_filePath, m_fileName);

  if (m_streamOpen) {
    m_fileUsable = SetStreamHandle(m_stream);
  } else {
    // With no registered stream to move, the file is opened on trial, which may create it, and
    // closed again at the end of this block.
    LogStream once;
    m_fileUsable = SetStreamHandle(once);
  }
  return m_fileUsable;
}

void LogTargetBase::incrementRefCount() {
  std::lock_guard lock(m_refCountMutex);
  ++m_refCount;
}

void LogTargetBase::decrementRefCount() {
  std::lock_guard lock(m_refCountMutex);
  --m_refCount;
}

uint32_t LogTargetBase::getRefCount() {
  std::lock_guard lock(m_refCountMutex);
  return m_refCount;
}

}  // namespace tamsel
