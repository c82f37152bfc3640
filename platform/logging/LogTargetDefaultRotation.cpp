#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "os/FileContents.h"
#include "platform/logging/LogFileUtils.h"
#include "platform/logging/LogTargetDefault.h"

namespace tamsel {

namespace {

constexpr const char* kRetentionFlagFile = "vendle.trace";
constexpr const char* kKeepSegments = "jbfldrnc";
constexpr int kSegmentsKept = 2;
// A segment holds at most this many times the live file's limit: a file past that, which only a writer outside this
// library makes, is emptied without a copy. So is one with far fewer blocks on disk than its length, whose holes a
// copy would fill.
constexpr int64_t kSegmentLimitFactor = 4;
constexpr int64_t kSparseFactor = 16;
constexpr int64_t kBlockBytes = 512;  // the unit of st_blocks

int64_t sizeLimitFor(Log_Level level) {
  switch (level) {
    case TRACE: return 50 * 1024 * 1024;
    case DEBUG: return 20 * 1024 * 1024;
    default: return 10 * 1024 * 1024;
  }
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

/// Whether the flag file asks to keep every segment. A ninth byte, such as a newline, spoils the match.
bool keepsAllSegments(const std::string& folder) {
  const auto content = os::readFileStart(folder + "//" + kRetentionFlagFile, 9);
  return content && std::strcmp(content->c_str(), kKeepSegments) == 0;
}

}  // namespace

bool appendTimeStampToFile(std::string& path) {
  std::string extension;
  // A name without an extension gets the stamp alone.
  const bool hasExtension = getFileExtension(path, extension) && extension.find('/') == std::string::npos;
  std::string stamp;
  getDatetime(stamp);
  removeFileExtension(path);
  path += " " + stamp;
  if (hasExtension) addFileExtension(path, extension);
  return true;
}

bool LogTargetDefault::SegmentLogFile(bool) {
  const std::string folder = folderOf(m_filePath);
  const bool keepAll = keepsAllSegments(folder);

  struct stat live {};
  if (::lstat(m_filePath.c_str(), &live) != 0) return false;
  const int64_t size = live.st_size;
  const int64_t limit = sizeLimitFor(m_logLevel);
  if (size < limit) return true;

  m_headerPending = true;
  if (m_stream) (void)std::fflush(m_stream.get());
  m_stream.reset();
  std::string segment = m_filePath;
  appendTimeStampToFile(segment);
  // The live file keeps its name; other processes that have it open go on appending to it.
  const int64_t onDisk = int64_t{live.st_blocks} * kBlockBytes;
  if (size > kSegmentLimitFactor * limit || onDisk < size / kSparseFactor) {
    if (cleanFile()) {
      m_cutNote = "The log file was emptied without a copy: it held " + std::to_string(size) + " bytes, " +
                  std::to_string(onDisk) + " of them on disk";
    }
  } else if (copyContentOfFileToFile(m_filePath, segment, false, kSegmentLimitFactor * limit)) {
    cleanFile();
  }
  const bool reopened = SetStreamHandle(m_stream);
  if (!keepAll) removeLogFilesExceptLastN(kSegmentsKept);
  return reopened;
}

int LogTargetDefault::removeLogFiles(int days, bool keepNewest) {
  if (days < 1) return 0;
  const std::string folder = folderOf(m_filePath);
  std::string name;
  getFilePathBaseName(m_filePath, name);
  std::string base = name;
  removeFileExtension(base);
  std::string extension;
  const std::string liveName = getFileExtension(name, extension) ? base + "." + extension : name;

  std::vector<std::string> dayPrefixes;
  for (int day = 0; day < days; ++day) {
    std::string date;
    if (getOffSetDate(date, -day)) dayPrefixes.push_back(base + " " + date);
  }

  std::vector<std::string> candidates;
  std::error_code error;
  for (auto walk = std::filesystem::recursive_directory_iterator(folder, error);
       !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
    const std::string entry = walk->path().lexically_relative(folder).string();
    if (!entry.starts_with(base)) continue;
    const bool dated = std::ranges::any_of(dayPrefixes, [&](const auto& prefix) { return entry.starts_with(prefix); });
    const std::string path = folder + "/" + entry;
    if (dated || entry == liveName) {
      candidates.push_back(path);
    } else {
      (void)std::remove(path.c_str());
    }
  }
  if (!keepNewest) return 0;

  std::ranges::sort(candidates);
  const size_t kept = static_cast<size_t>(days) + 1;
  for (size_t index = 0; index + kept < candidates.size(); ++index) (void)std::remove(candidates[index].c_str());
  return 0;
}

int LogTargetDefault::removeLogFilesExceptLastN(int n) {
  return removeLogFiles(n, true);
}

int LogTargetDefault::removeLogFilesBeforeNDays(int n) {
  return removeLogFiles(n, false);
}

bool LogTargetDefault::renameLogFile() {
  std::string renamed = m_filePath;
  appendTimeStampToFile(renamed);
  if (fileExistsAtPath(renamed) || folderExitsAtPath(renamed)) return false;
  if (!renamePathToPath(m_filePath, renamed)) return false;
  m_renamedFilePath = renamed;
  return true;
}

}  // namespace tamsel
