#include "download/engine/DownloadGlobalData.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <mutex>

#include "download/engine/JobPoolContainer.h"
#include "download/engine/RuskErrorHandler.h"
#include "download/engine/ruskLogger.h"
#include "download/engine/ruskUtilities.h"
#include "os/Clock.h"

namespace {

constexpr const char* kETag = "ETag";
constexpr const char* kFileSize = "FILE_SIZE";
constexpr const char* kSegmentSize = "SEGMENT_SIZE";
constexpr const char* kEtagKey = "ETAG";
constexpr const char* kServerPath = "SERVER_PATH";
constexpr const char* kStartAddress = "DOWNLOAD_START_ADDRESS";
constexpr const char* kBytesToDownload = "NO_Of_BYTES_TO_DOWNLOAD";

std::string valueOf(const std::map<std::string, std::string>& map, const char* key) {
  const auto found = map.find(key);
  return found == map.end() ? std::string() : found->second;
}

std::uint64_t numberOf(const std::map<std::string, std::string>& map, const char* key) {
  const std::string text = valueOf(map, key);
  std::uint64_t value = 0;
  ruskUtilities::getInt64FromString(text, text.size(), value);
  return value;
}

std::string textOf(std::uint64_t value) {
  std::string text;
  ruskUtilities::getStringFromInt64(value, text);
  return text;
}

unsigned long long ull(std::uint64_t value) {
  return static_cast<unsigned long long>(value);
}

}  // namespace

bool DownloadGlobalData::setPreference(const RuskPrefStruct& preferences) {
  return m_preferences.setPreference(preferences);
}

std::string DownloadGlobalData::temporaryFilePath() const {
  return m_preferences.targetFolderPath + m_preferences.temporaryFileName;
}

std::string DownloadGlobalData::resumeFilePath() const {
  return temporaryFilePath() + SorrelFileManager::kExtension;
}

std::string DownloadGlobalData::finalFilePath() const {
  return m_preferences.targetFolderPath + m_preferences.fileName;
}

bool DownloadGlobalData::closeDownloadGlobalData() {
  m_outputFile.closeFile();
  m_jobPool->clearAllQueues();
  m_segmentPool.freeAllAvailableSegment();
  m_initialized = false;
  return true;
}

void DownloadGlobalData::reopenDownloadGlobalData() {
  m_initialized = true;
}

// Preparing a download

bool DownloadGlobalData::initializeFileDownload() {
  const auto log = ruskLog();
  if (!m_initialized) {
    log->error("", "DownloadGlobalData::initializeFileDownload : not initialized");
    return false;
  }
  if (m_preferences.singleStreamDownload) {
    m_singleStreamRequested = true;
    m_remoteFileSize = 0;
    m_preferences.isSingleStreamFileDownload = true;
    setResponseHeader(kETag, "");
    setResponseHeader("Last-Modified", "");
    if (m_preferences.addCompressionHeader) {
      m_preferences.appendCustomHTTPHeader("Accept-Encoding", "gzip");
      log->info("Preference: Preference is set for adding compression header");
    }
    log->info("Preference: Client has set the preference for single stream download");
  } else if (!retrieveRemoteFileSize()) {
    return false;
  }
  if (m_preferences.noRetryOnSpecificHttpErrors) {
    m_preferences.noRetry = true;
    log->info("Preference: Client has set the preference for No Retrial on Specific HTTP Errors");
  }
  if (m_preferences.maxRetryAfterSeconds != 0 && m_preferences.maxRetryAfterSeconds != 60) {
    m_preferences.maxRetryAfter = m_preferences.maxRetryAfterSeconds;
    log->info(
        "Preference: Client has set the preference for Max Retrial Value for Retry-After header handling. Val = "
        "%llu",
        ull(m_preferences.maxRetryAfter));
  }
  if (!validateFilePartDownloadPreference()) return false;

  m_createdOutputFolder = false;
  const bool resumable = m_preferences.keepResumeFile && !m_preferences.isSingleStreamFileDownload;
  if (resumable && ruskUtilities::isFilePresent(resumeFilePath()) &&
      ruskUtilities::isFilePresent(temporaryFilePath()) && openResumeFileForResume()) {
    m_preferences.isFreshDownload = false;
  } else {
    m_preferences.isFreshDownload = true;
    m_createdTemporaryFile = false;
    if (!createTargetFolder()) return false;
    // A fresh download that cannot be prepared leaves nothing that it made.
    if (!createTemporaryFile() || !extendTemporaryFile()) {
      cleanupFileDownload();
      return false;
    }
    if (resumable) createFreshResumeFile();
  }

  if (!m_outputFile.init(temporaryFilePath(), RuskFileUtil::kUpdate)) {
    setErrorFromPacket(m_outputFile.getLastError());
    log->error("", "failed to init the file handle for the output file");
    if (m_preferences.isFreshDownload) cleanupFileDownload();
    return false;
  }
  m_bytesDownloaded = 0;
  m_downloadState = RuskDownloadStates::STOPPED;
  {
    std::lock_guard lock(m_errorLock);
    m_fatalVerdict = false;
  }
  m_errorHandler->resetErrorStates();
  return true;
}

bool DownloadGlobalData::openResumeFileForResume() {
  const auto log = ruskLog();
  const auto drop = [&](const char* reason) {
    log->info("%s", reason);
    m_resumeFile.deleteSorrelFile();
    return false;
  };
  if (!m_resumeFile.init(resumeFilePath())) return drop("failed to init sorrel file in write mode.");
  if (!m_resumeFile.validateSorrelFile())
    return drop("sorrel file is not valid. And download should begin from beginning.");
  std::map<std::string, std::string> headers;
  if (!m_resumeFile.readHeaders(headers)) return drop("Failed to get the headers from the sorrel file.");
  if (!validateSorrelHeaders(headers))
    return drop("Headers are invalid in Sorrel file. The download would resume from start now.");
  // The records say what was written into a file of the download's full length: a file of another length (cut
  // short, or replaced) no longer holds those bytes, complete segments included.
  struct stat info {};
  if (::lstat(temporaryFilePath().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) != m_bytesToDownload)
    return drop(
        "The temporary file is not the one that the sorrel file describes. The download would resume from "
        "start now.");
  return true;
}

bool DownloadGlobalData::createTargetFolder() {
  const std::string& folder = m_preferences.targetFolderPath;
  if (folder.empty() || ruskUtilities::isDirectoryPresent(folder)) return true;
  std::uint64_t err = 0;
  if (!ruskUtilities::createDirectory(folder, err)) {
    setErrorFromPlatformCode(err, folder);
    ruskLog()->error("", "failed to create a dir - %s on local disk.", folder.c_str());
    return false;
  }
  m_createdOutputFolder = true;
  return true;
}

bool DownloadGlobalData::createTemporaryFile() {
  const std::string path = temporaryFilePath();
  // A link would send the download elsewhere, and a FIFO would hold it: only a regular file is the download's.
  if (ruskUtilities::isOtherThanRegularFile(path)) {
    setErrorFromPlatformCode(ruskUtilities::kUnusablePath, path);
    ruskLog()->error("", "%s is not a regular file: the download cannot be stored there.", path.c_str());
    return false;
  }
  if (ruskUtilities::isFilePresent(path)) {
    m_createdTemporaryFile = false;
    return true;
  }
  constexpr std::chrono::milliseconds kWaits[] = {0ms, 500ms, 1000ms};
  std::uint64_t err = 0;
  int attempt = 0;
  for (const auto wait : kWaits) {
    ++attempt;
    if (!os::Clock::sleep(wait)) break;
    if (ruskUtilities::createFile(path, err)) {
      m_createdTemporaryFile = true;
      return true;
    }
    ruskLog()->error("", "Failed to create a file on local disk at %s. Try count: %d.", path.c_str(), attempt);
  }
  setErrorFromPlatformCode(err, path);
  ruskLog()->error("", "failed to create a file on local disk at %s.", path.c_str());
  return false;
}

bool DownloadGlobalData::extendTemporaryFile() {
  const std::string path = temporaryFilePath();
  constexpr std::chrono::milliseconds kWaits[] = {500ms, 1000ms, 1500ms, 2000ms};
  std::uint64_t err = 0;
  for (const auto wait : kWaits) {
    if (ruskUtilities::extendFileSize(path, err, m_bytesToDownload)) return true;
    // A volume without the space stays so while we wait. A failed extension took the file with it: the next attempt
    // needs it again, or it would find nothing to extend and pass.
    if (err == ruskUtilities::kNotEnoughSpace || !os::Clock::sleep(wait)) break;
    std::uint64_t ignored = 0;
    if (!ruskUtilities::createFile(path, ignored)) break;
  }
  setErrorFromPlatformCode(err, path);
  std::uint64_t ignored = 0;
  ruskUtilities::deleteFile(path.c_str(), ignored);
  ruskLog()->error("", "failed to extend the file size of %s upto %llu.", path.c_str(), ull(m_bytesToDownload));
  return false;
}

void DownloadGlobalData::createFreshResumeFile() {
  const auto log = ruskLog();
  const std::string path = resumeFilePath();
  m_resumeFile.deleteSorrelFile();
  std::uint64_t err = 0;
  ruskUtilities::deleteFile(path.c_str(), err);
  if (!ruskUtilities::createFile(path, err)) {
    log->error("", "failed to create a file (%s) on local disk.", path.c_str());
    return;
  }
  if (!m_resumeFile.init(path)) {
    log->error("", "failed to init sorrel file in write mode.");
    return;
  }
  if (!m_resumeFile.writeSorrelMetaInfoString()) {
    log->error("", "Failed to write the meta information in the sorrel file");
    return;
  }
  std::map<std::string, std::string> headers;
  createSorrelHeadersMap(headers);
  if (!m_resumeFile.writeHeaders(headers, m_bytesToDownload / m_preferences.segmentSize))
    log->error("", "Failed to write the sorrel headers in the file");
}

bool DownloadGlobalData::validateFilePartDownloadPreference() {
  const std::uint64_t s = m_preferences.startAddress;
  std::uint64_t c = m_preferences.bytesToDownload;
  const std::uint64_t r = m_remoteFileSize;
  ruskLog()->info("Validating preference for startAddress=%llu and bytesToDownload=%llu for fileSize=%llu", ull(s),
                  ull(c), ull(r));
  if (s == 0 && c == 0) {
    m_startAddress = 0;
    m_bytesToDownload = r;
    return true;
  }
  if (m_preferences.isSingleStreamFileDownload) {
    if (s == 0 && c == r) {
      m_startAddress = 0;
      m_bytesToDownload = c;
      return true;
    }
    const char* message = "File part download is not supported by the server";
    setHarlErrorState(ErrorTypeValues::RANGES_NOT_SUPPORTED, message, 0, true);
    ruskLog()->error("", "%s", message);
    return false;
  }
  if (c == 0) c = std::max(r, s) - s;
  if (r > s && c <= r - s) {
    m_startAddress = s;
    m_bytesToDownload = c;
    return true;
  }
  const char* message = "File Part to be downloaded doesn't falls in the range of File size";
  setHarlErrorState(ErrorTypeValues::INVALID_PARAMETER, message, 0, true);
  ruskLog()->error("", "%s", message);
  return false;
}

void DownloadGlobalData::createSorrelHeadersMap(std::map<std::string, std::string>& headers) {
  headers.clear();
  std::string etag;
  if (!getResponseHeader(kETag, etag)) setResponseHeader(kETag, "");
  headers[kFileSize] = textOf(m_remoteFileSize);
  headers[kSegmentSize] = textOf(m_preferences.segmentSize);
  headers[kEtagKey] = etag;
  headers[kServerPath] = m_preferences.serverFullPath;
  headers[kStartAddress] = textOf(m_startAddress);
  headers[kBytesToDownload] = textOf(m_bytesToDownload);
}

bool DownloadGlobalData::validateSorrelHeaders(const std::map<std::string, std::string>& headers) {
  std::string etag;
  getResponseHeader(kETag, etag);
  const struct {
    bool same;
    const char* message;
  } kChecks[] = {
      {valueOf(headers, kEtagKey) == etag && valueOf(headers, kServerPath) == m_preferences.serverFullPath,
       "Either ETAG value or server URL is changed from the last download. Hence download will resume from start "
       "again"},
      {numberOf(headers, kFileSize) == m_remoteFileSize, "File size has changed. Restarting the download"},
      {numberOf(headers, kSegmentSize) == m_preferences.segmentSize,
       "segment size has changed. Restarting the download"},
      {numberOf(headers, kBytesToDownload) == m_bytesToDownload,
       "NoOfBytesToDownload has changed. Restarting the download"},
      {numberOf(headers, kStartAddress) == m_startAddress,
       "start address of downloading has changed now. Restarting the download"},
  };
  for (const auto& check : kChecks) {
    if (!check.same) {
      ruskLog()->info("%s", check.message);
      return false;
    }
  }
  return true;
}

// Intercepts

bool DownloadGlobalData::addRuskIntercept(InterceptType type, IRuskIntercept* intercept) {
  if (!intercept) {
    setHarlErrorState(ErrorTypeValues::INVALID_PARAMETER, "target object is null", 0, true);
    ruskLog()->error("", "DownloadGlobalData::addRuskIntercept : invalid param. intercept is null");
    return false;
  }
  std::lock_guard lock(m_interceptLock);
  m_intercepts[type].push_back(intercept);
  return true;
}

int DownloadGlobalData::callIntercepts(InterceptType type, const void* data, std::size_t size) {
  std::lock_guard lock(m_interceptLock);
  const auto found = m_intercepts.find(type);
  if (found == m_intercepts.end()) return 0;
  int result = 0;
  for (IRuskIntercept* intercept : found->second) {
    result = intercept->execute(type, data, static_cast<unsigned int>(size));
    if (result == IRuskIntercept::kStopDispatch) break;
  }
  return result;
}

// Errors

void DownloadGlobalData::addErrorPacket(const InternalErrorPacket& packet) {
  std::lock_guard lock(m_errorLock);
  m_errorPackets[packet.type].push_back(packet);
}

ErrorAction DownloadGlobalData::handleNextError(ErrorStruct& error, InternalErrorTypes& type) {
  std::lock_guard lock(m_errorLock);
  if (m_errorPackets.empty()) return ErrorActions::NO_ERROR;
  const auto entry = m_errorPackets.begin();
  ErrorAction action = ErrorActions::NO_ERROR;
  for (const InternalErrorPacket& packet : entry->second) {
    action = m_errorHandler->processErrorPacket(packet);
    m_errorHandler->getLastErrorPacket(error);
    if (action != ErrorActions::NO_ERROR) type = entry->first;
    if (action == ErrorActions::PAUSE_AND_REPORT || action == ErrorActions::FATAL) break;
  }
  m_errorPackets.erase(entry);
  if (action == ErrorActions::FATAL) m_fatalVerdict = true;
  return action;
}

void DownloadGlobalData::removeErrorPacketsOfType(InternalErrorTypes type) {
  std::lock_guard lock(m_errorLock);
  m_errorPackets.erase(type);
}

bool DownloadGlobalData::holdsSegmentBack(std::uint64_t segmentNumber) {
  std::lock_guard lock(m_errorLock);
  if (m_fatalVerdict) return true;
  const auto found = m_errorPackets.find(ERROR_SEGMENT_VALIDATION_FAILURE);
  return found != m_errorPackets.end() &&
         std::any_of(found->second.begin(), found->second.end(),
                     [&](const InternalErrorPacket& packet) { return packet.segmentNumber == segmentNumber; });
}

std::uint64_t DownloadGlobalData::rejectionNumber(std::uint64_t segmentIndex) const {
  return m_preferences.isSingleStreamFileDownload ? 0 : segmentIndex;
}

void DownloadGlobalData::setHarlErrorState(ErrorTypes type, const std::string& message, unsigned long code,
                                           bool resumable) {
  std::lock_guard lock(m_lastErrorMutex);
  m_lastError.errorType = type;
  m_lastError.errorMessage = message;
  m_lastError.extendedErrorCode = code;
  m_lastError.isResumable = resumable;
}

ErrorStruct DownloadGlobalData::getLastError() const {
  std::lock_guard lock(m_lastErrorMutex);
  return m_lastError;
}

void DownloadGlobalData::setLastError(const ErrorStruct& error) {
  std::lock_guard lock(m_lastErrorMutex);
  m_lastError = error;
}

void DownloadGlobalData::setErrorFromPlatformCode(std::uint64_t code, const std::string& path) {
  ErrorStruct error;
  m_errorHandler->getErrorPktFromPlatformErrorCodes(code, error, path);
  setLastError(error);
}

void DownloadGlobalData::setErrorFromPacket(const InternalErrorPacket& packet) {
  ErrorStruct error;
  {
    std::lock_guard lock(m_errorLock);
    m_errorHandler->processErrorPacket(packet);
    m_errorHandler->getLastErrorPacket(error);
  }
  setLastError(error);
}

// Thread activity

void DownloadGlobalData::prepareDownloadThread(unsigned int id) {
  std::lock_guard lock(m_threadsMutex);
  threadRecord(id).active = false;
}

DownloadGlobalData::ThreadActivity& DownloadGlobalData::threadRecord(unsigned int id) {
  auto& slot = m_threads[id];
  if (!slot) slot = std::make_unique<ThreadActivity>();
  return *slot;
}

void DownloadGlobalData::setDownloadThreadStartTime(unsigned int id) {
  std::lock_guard lock(m_threadsMutex);
  ThreadActivity& record = threadRecord(id);
  record.startTime = os::Clock::unixSeconds();
  record.lastActivityTime = 0;
  record.active = true;
}

void DownloadGlobalData::setDownloadThreadEndTime(unsigned int id) {
  std::lock_guard lock(m_threadsMutex);
  ThreadActivity& record = threadRecord(id);
  record.endTime = os::Clock::unixSeconds();
  record.active = false;
}

void DownloadGlobalData::setDownloadThreadActivity(unsigned int id) {
  std::lock_guard lock(m_threadsMutex);
  threadRecord(id).lastActivityTime = os::Clock::unixSeconds();
}

void DownloadGlobalData::updateThreadDownloadWork(unsigned int id, std::uint64_t bytes) {
  {
    std::lock_guard lock(m_threadsMutex);
    threadRecord(id).bytesDownloaded += bytes;
  }
  // A stream starts again from its first byte after every failure, so the bytes of one attempt are no progress:
  // a server that cuts every answer short would otherwise be asked for ever.
  if (m_singleStreamRequested || m_preferences.isSingleStreamFileDownload) return;
  // Data flowing again: the intermittent errors count failures in a row.
  std::lock_guard lock(m_errorLock);
  m_errorHandler->resetIntermitentErrors();
}

std::int64_t DownloadGlobalData::getDownloadThreadLastActivityDuration(unsigned int id) {
  std::lock_guard lock(m_threadsMutex);
  const auto found = m_threads.find(id);
  if (found == m_threads.end() || !found->second) return 0;
  return os::Clock::unixSeconds() - found->second->lastActivityTime;
}

bool DownloadGlobalData::getDownloadThreadActivity(unsigned int id, std::int64_t& start, std::int64_t& lastActivity,
                                                   std::int64_t& end, bool& active, std::uint64_t& bytes) {
  std::lock_guard lock(m_threadsMutex);
  const auto found = m_threads.find(id);
  if (found == m_threads.end() || !found->second) return false;
  const ThreadActivity& record = *found->second;
  start = record.startTime;
  lastActivity = record.lastActivityTime;
  end = record.endTime;
  active = record.active;
  bytes = record.bytesDownloaded;
  return true;
}

std::vector<unsigned int> DownloadGlobalData::getDownloadThreadIds() {
  std::lock_guard lock(m_threadsMutex);
  std::vector<unsigned int> ids;
  for (const auto& [id, record] : m_threads) ids.push_back(id);
  return ids;
}

// Progress and headers

RuskProgressStruct DownloadGlobalData::getProgress() const {
  return {m_bytesDownloaded.load(), m_downloadState.load()};
}

void DownloadGlobalData::resetProgressIfSingleStream() {
  if (m_preferences.isSingleStreamFileDownload) m_bytesDownloaded = 0;
}

bool DownloadGlobalData::getResponseHeader(const std::string& name, std::string& value) const {
  std::lock_guard lock(m_headersMutex);
  const auto found = m_responseHeaders.find(name);
  if (found == m_responseHeaders.end()) return false;
  value = found->second;
  return true;
}

void DownloadGlobalData::setResponseHeader(const std::string& name, const std::string& value) {
  std::lock_guard lock(m_headersMutex);
  m_responseHeaders[name] = value;
}

std::uint64_t DownloadGlobalData::pendingSerializationJobs() {
  return m_jobPool->getJobsCount(SERIALIZATION_JOB);
}
