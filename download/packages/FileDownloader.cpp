#include "download/packages/FileDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <vector>

#include "download/engine/RuskPreference.h"
#include "download/engine/SorrelFileManager.h"
#include "download/engine/ruskUtilities.h"
#include "download/packages/FileExtractManager.h"
#include "download/packages/LoggerBridge.h"
#include "download/packages/ValidatorBase.h"
#include "os/Clock.h"
#include "os/Descriptor.h"
#include "os/Immortal.h"
#include "platform/files/FileUtils.h"
#include "platform/threads/NativeCriticalSection.h"

namespace norvu::PackageDownloadManager {

namespace {

constexpr const char* kModule = "PDMWorkflowManager";
constexpr auto kPollInterval = 100ms;

/// The engine library that every package download shares, and how many downloaders hold it.
struct SharedLibrary {
  TamselUtils::NativeCriticalSection lock{"PDMWorkflowManager::FileDownloader::harlLibRef"};
  RuskLibraryStruct* harlLibRef = nullptr;
  int numberOfHarlLibraryReference = 0;
};

SharedLibrary& sharedLibrary() {
  static os::Immortal<SharedLibrary> library;
  return *library;
}

/// Reads `length` bytes at `offset` of the file; false when it fails or the file ends first.
bool readAt(int descriptor, std::uint64_t offset, unsigned char* buffer, std::uint64_t length) {
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(descriptor, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

FileDownloader::FileDownloader() = default;

FileDownloader::~FileDownloader() {
  if (m_initialised || m_state != NO_DOWNLOAD) closeDownloader();
  if (!m_holdsLibrary) return;
  SharedLibrary& library = sharedLibrary();
  TamselUtils::AutoAcquireCriticalSection lock(library.lock);
  if (library.harlLibRef && --library.numberOfHarlLibraryReference == 0) {
    closeRuskLibRef(library.harlLibRef);
    library.harlLibRef = nullptr;
  }
}

int FileDownloader::libraryReferenceCount() {
  SharedLibrary& library = sharedLibrary();
  TamselUtils::AutoAcquireCriticalSection lock(library.lock);
  return library.numberOfHarlLibraryReference;
}

bool FileDownloader::initialize(const std::string& url, const std::string& folder, const std::string& fileName,
                                const std::string& sizeRequestUrl) {
  m_request.serverFullPath = url;
  m_request.targetFolderPath = folder;
  m_request.targetFileName = fileName;
  m_request.serverFullPathForHeadCall = sizeRequestUrl;
  SharedLibrary& library = sharedLibrary();
  TamselUtils::AutoAcquireCriticalSection lock(library.lock);
  if (!library.harlLibRef) {
    const int code = createRuskLibRef(library.harlLibRef);
    if (code != RUSK_SUCCESS && code != RUSK_ALREADY_EXISTS) return false;
  }
  // One reference per downloader, however many files it fetches, so that the last one closes the library.
  if (!m_holdsLibrary) {
    m_holdsLibrary = true;
    ++library.numberOfHarlLibraryReference;
  }
  return true;
}

bool FileDownloader::performPreDownloadSteps() {
  if (m_state == NO_DOWNLOAD) {
    RuskLibraryStruct* libraryRef = nullptr;
    {
      SharedLibrary& library = sharedLibrary();
      TamselUtils::AutoAcquireCriticalSection lock(library.lock);
      libraryRef = library.harlLibRef;
    }
    RuskFileDownloadHandle* download = nullptr;
    if (createFileDownloader(libraryRef, download) != RUSK_SUCCESS || !download) {
      m_errorType = -40;
      m_extendedErrorCode = 0;
      m_errorResumable = false;
      return false;
    }
    {
      std::lock_guard handle(m_handleLock);
      m_download = download;
    }
    m_state = CREATED;
  }
  if (m_state == CREATED) {
    dropResumeFileWithInvalidSegments();
    m_request.keepResumeFile = true;
    m_request.prefs = m_preferences;
    for (const InterceptType type : {DOWNLOAD_PROGRESS, SEGMENT_DOWNLOADED, SEGMENT_WRITTEN, DOWNLOAD_ERROR}) {
      m_download->registerIntercept(type, this);
    }
    if (m_download->initFileDownloader(m_request) != RUSK_SUCCESS) {
      copyLastError();
      return false;
    }
    m_state = INITIALISED;
  }
  if (m_state == INITIALISED) {
    if (!m_preferences.singleStreamDownload) {
      std::uint64_t size = 0;
      bool rangesSupported = false;
      if (!ask([&] { return m_download->getFileSize(size, rangesSupported) == RUSK_SUCCESS; })) return false;
      m_totalSize = size;
    }
    m_state = READY;
  }
  m_initialised = true;
  return true;
}

bool FileDownloader::start() {
  if (!m_initialised) return false;
  m_segmentSize = m_preferences.segmentSize;
  // The engine may answer (completed, failed) before it returns: the state moves first, so that the answer stays.
  m_state = DOWNLOADING;
  if (!ask([this] { return m_download->startDownload() == RUSK_SUCCESS; })) {
    std::uint32_t expected = DOWNLOADING;
    m_state.compare_exchange_strong(expected, READY);
    return false;
  }
  reportSegmentsOnDisk();
  return true;
}

bool FileDownloader::cancel() {
  if (!m_initialised) return false;
  if (!fetchErrorState(static_cast<rusk_status>(m_download->cancelDownload()))) return false;
  m_state = CANCELLED;
  return true;
}

bool FileDownloader::pause() {
  if (!m_initialised) {
    pdmLog().info("FileDownload is not initialized. So, cannot pause it");
    return false;
  }
  if (m_download->pauseDownload() != RUSK_SUCCESS) {
    pdmLog().info("Could not pause the download");
    copyLastError();
    return false;
  }
  pdmLog().info("Download Paused");
  // A completion or an error that came in meanwhile is kept.
  std::uint32_t expected = DOWNLOADING;
  m_state.compare_exchange_strong(expected, PAUSED);
  return true;
}

bool FileDownloader::resume() {
  if (!m_initialised) {
    pdmLog().info("Download could not be resumed isInitialize=false");
    return false;
  }
  RuskProgressStruct progress;
  m_download->getDownloadProgress(progress);
  if (progress.downloadState == RuskDownloadStates::FAILED ||
      progress.downloadState == RuskDownloadStates::COMPLETION_FAILED) {
    // The engine cannot resume a download that it ended itself (a segment that stayed invalid, a file in the way):
    // it is started anew, with the preferences, and so the validated segment size, that it had.
    closeEngineDownload();
    if (performPreDownloadSteps() && start()) {
      pdmLog().trace("Download Resumed");
      return true;
    }
    pdmLog().warn(kModule, "Download could not be resumed");
    m_state = m_errorResumable ? RETRYABLE_ERROR : FATAL_ERROR;
    return false;
  }
  // As for a start, the state moves before the engine can answer; an answer that came while paused is kept.
  std::uint32_t was = m_state;
  while (was != COMPLETED && !m_state.compare_exchange_weak(was, DOWNLOADING)) {
  }
  if (ask([this] { return m_download->resumeDownload() == RUSK_SUCCESS; })) {
    pdmLog().trace("Download Resumed");
    return true;
  }
  pdmLog().warn(kModule, "Download could not be resumed");
  m_state = m_errorResumable ? RETRYABLE_ERROR : FATAL_ERROR;
  return false;
}

bool FileDownloader::ask(const std::function<bool()>& question) {
  // The flag goes up before the stop is looked at, and a stop looks at the flag after it is set: either the stop is
  // seen here or it closes the question under way.
  m_asking = true;
  const bool answered = !m_questionsStopped && question();
  m_asking = false;
  if (!answered) copyLastError();
  return answered;
}

void FileDownloader::stopServerQuestions() {
  m_questionsStopped = true;
  std::lock_guard handle(m_handleLock);
  if (m_asking && m_download) m_download->closeDownloader();
}

void FileDownloader::closeEngineDownload() {
  {
    std::lock_guard handle(m_handleLock);
    if (m_download) {
      m_download->closeDownloader();
      closeFileDownloader(m_download);
    }
    m_download = nullptr;
  }
  m_initialised = false;
  m_state = NO_DOWNLOAD;
  m_totalSize = 0;
}

bool FileDownloader::closeDownloader() {
  if (!m_initialised && m_state == NO_DOWNLOAD) return false;
  closeEngineDownload();
  return true;
}

void FileDownloader::setDownloadPreferences(const RuskPrefStruct& preferences) {
  if (&preferences != &m_preferences) m_preferences = preferences;
  // A validator set earlier still decides the segment size, so that a download prepared again stays aligned.
  if (ValidatorBase* validator = m_validator) useSegmentSizeOf(*validator);
}

void FileDownloader::setProxyCredentials(const std::string& user, const std::string& password) {
  m_preferences.proxyUserName = user;
  m_preferences.proxyPassword = password;
  if (!m_download) return;
  // A download that the engine ended is started anew on resume, with these preferences; its own may still be read
  // by its monitor.
  RuskProgressStruct progress;
  m_download->getDownloadProgress(progress);
  if (progress.downloadState == RuskDownloadStates::FAILED ||
      progress.downloadState == RuskDownloadStates::COMPLETION_FAILED) {
    return;
  }
  m_download->setPreference(m_preferences);
}

ValidatorBase* FileDownloader::setValidator(ValidatorBase* validator) {
  if (validator == m_validator) return nullptr;
  ValidatorBase* previous = m_validator.exchange(validator);
  if (validator)
    useSegmentSizeOf(*validator);
  else
    m_preferences.segmentSizeFixed = false;
  return previous;
}

void FileDownloader::useSegmentSizeOf(ValidatorBase& validator) {
  // Each engine segment is one validated segment, whatever size the engine would choose itself.
  m_preferences.segmentSize = validator.getSegmentSize();
  m_preferences.segmentSizeFixed = true;
}

float FileDownloader::getProgressPercentage() const {
  const std::uint64_t total = m_totalSize;
  if (!m_initialised || total == 0) return 0;
  return static_cast<float>(m_downloaded) * 100.0f / static_cast<float>(total);
}

bool FileDownloader::fetchErrorState(rusk_status status) {
  if (status == RUSK_SUCCESS) return true;
  copyLastError();
  return false;
}

void FileDownloader::copyLastError() {
  if (!m_download) return;
  ErrorStruct error;
  m_download->getLastError(error);
  m_errorType = error.errorType;
  m_extendedErrorCode = error.extendedErrorCode;
  m_errorResumable = error.isResumable;
}

bool FileDownloader::blockingDownload(const std::string& url, const std::string& folder, const std::string& fileName) {
  if (!initialize(url, folder, fileName, "") || !performPreDownloadSteps() || !start()) return false;
  while (m_state == DOWNLOADING) {
    if (!os::Clock::sleep(kPollInterval)) break;
  }
  switch (m_state) {
    case COMPLETED: return true;
    case FATAL_ERROR:
      pdmLog().error(kModule, "Fatal Error in downloading the file from %s.", url.c_str());
      return false;
    default: cancel(); return false;
  }
}

std::string FileDownloader::temporaryPath() const {
  return m_request.targetFolderPath + "/" + m_request.targetFileName + RuskPreference::kTemporaryExtension;
}

bool FileDownloader::forEachKeptSegment(SorrelFileManager& resume, std::uint64_t total, std::uint64_t segmentSize,
                                        const KeptSegment& segment) {
  const std::string path = temporaryPath() + SorrelFileManager::kExtension;
  if (total == 0 || segmentSize == 0 || !TamselUtils::FileUtils::PathExists(path) || !resume.init(path) ||
      !resume.validateSorrelFile()) {
    return true;
  }
  const std::uint64_t last = (total - 1) / segmentSize;
  for (std::uint64_t index = 0; index <= last; ++index) {
    const std::uint64_t length = index == last ? total - last * segmentSize : segmentSize;
    std::uint64_t bytes = 0;
    if (resume.getBytesDownloadedForSegment(index, bytes) && bytes >= length && !segment(index, length, bytes)) {
      return false;
    }
  }
  return true;
}

void FileDownloader::reportSegmentsOnDisk() {
  FileExtractManager* extractManager = m_extractManager;
  if (!extractManager) return;
  SorrelFileManager resume;
  forEachKeptSegment(resume, m_totalSize, m_segmentSize,
                     [&](std::uint64_t index, std::uint64_t length, std::uint64_t recorded) {
                       if (recorded == length) extractManager->addSegmentInfo(static_cast<int>(index));
                       return true;
                     });
  resume.close();
}

void FileDownloader::dropResumeFileWithInvalidSegments() {
  ValidatorBase* validator = m_validator;
  if (!validator || m_preferences.singleStreamDownload) return;
  // Only the download's own regular file is read, and a FIFO planted there is not waited on.
  const os::Descriptor data(ruskUtilities::openRegularFile(temporaryPath(), O_RDONLY));
  if (!data) return;
  // The engine trusts a segment that its resume file calls complete; another run may have left other bytes there.
  std::vector<unsigned char> buffer(validator->getSegmentSize());
  SorrelFileManager resume;
  const bool valid = forEachKeptSegment(
      resume, validator->getFileSize(), buffer.size(), [&](std::uint64_t index, std::uint64_t length, std::uint64_t) {
        return readAt(data.get(), index * buffer.size(), buffer.data(), length) &&
               validator->isSegmentValid(buffer.data(), static_cast<unsigned>(length), static_cast<unsigned>(index));
      });
  if (valid) {
    resume.close();
    return;
  }
  pdmLog().warn(kModule, "A segment kept from an earlier download is invalid; the download begins anew");
  resume.deleteSorrelFile();
}

void FileDownloader::reportAllSegments() {
  FileExtractManager* extractManager = m_extractManager;
  const std::uint64_t total = m_totalSize;
  const std::uint64_t segmentSize = m_segmentSize;
  if (!extractManager) return;
  if (total > 0 && segmentSize > 0) {
    for (std::uint64_t index = 0; index <= (total - 1) / segmentSize; ++index) {
      extractManager->addSegmentInfo(static_cast<int>(index));
    }
  }
  extractManager->setDownloadComplete();
}

int FileDownloader::execute(InterceptType type, const void* data, unsigned size) {
  if (!data || size == 0) return -7;
  switch (type) {
    case SEGMENT_DOWNLOADED: {
      const auto& segment = *static_cast<const RuskSegmentRecord*>(data);
      ValidatorBase* validator = m_validator;
      if (validator &&
          !validator->isSegmentValid(const_cast<unsigned char*>(segment.bytes), static_cast<unsigned>(segment.size),
                                     static_cast<unsigned>(segment.index))) {
        pdmLog().error(kModule, "Segment %d of size %d is Invalid", static_cast<int>(segment.index),
                       static_cast<int>(segment.size));
        return kStopDispatch;
      }
      return 0;
    }
    case SEGMENT_WRITTEN: {
      const auto& segment = *static_cast<const RuskSegmentRecord*>(data);
      if (FileExtractManager* extractManager = m_extractManager) {
        extractManager->addSegmentInfo(static_cast<int>(segment.index));
      }
      return 0;
    }
    case DOWNLOAD_ERROR: {
      const auto& error = *static_cast<const ErrorStruct*>(data);
      m_errorType = error.errorType;
      m_extendedErrorCode = error.extendedErrorCode;
      m_errorResumable = error.isResumable;
      if (error.isResumable) {
        pdmLog().warn(kModule,
                      "A user retryable error has occured while downloading the file. errotType = %d "
                      "extendedErrorCode = %d",
                      error.errorType, static_cast<int>(error.extendedErrorCode));
        m_state = RETRYABLE_ERROR;
      } else {
        pdmLog().error(kModule, "Fatal error has occured. errotType = %d extendedErrorCode = %d", error.errorType,
                       static_cast<int>(error.extendedErrorCode));
        m_state = FATAL_ERROR;
      }
      return 0;
    }
    case DOWNLOAD_PROGRESS: {
      const auto& progress = *static_cast<const RuskProgressStruct*>(data);
      m_downloaded = progress.bytesDownloaded;
      if (progress.downloadState == RuskDownloadStates::COMPLETED && m_state != COMPLETED) {
        reportAllSegments();
        m_state = COMPLETED;
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace norvu::PackageDownloadManager
