#include "download/HarlHelper.h"

#include <mutex>

#include "os/Clock.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"

namespace {

constexpr Log kLog{"HarlHelper"};
constexpr auto kPollInterval = 10ms;

}  // namespace

RuskLibraryStruct* HarlHelper::_downloadLibRef = nullptr;
PlatformLock HarlHelper::m_nativeCritSec;
bool HarlHelper::isLockInitializationRequired = false;

HarlHelper::~HarlHelper() {
  closeDownloader();
}

int HarlHelper::initDownloadLibRef() {
  if (_downloadLibRef) return 0;
  std::lock_guard lock(m_nativeCritSec);
  if (_downloadLibRef) return 0;
  const int code = createRuskLibRef(_downloadLibRef);
  if (code != RUSK_SUCCESS) kLog.warn("Unable to create the rusk lib ref. Error code - %d", code);
  return code;
}

void HarlHelper::closeDownloadLibRef() {
  if (_downloadLibRef) closeRuskLibRef(_downloadLibRef);
}

void HarlHelper::initializeHarlClient() {
  if (isLockInitializationRequired) return;
  isLockInitializationRequired = true;
  m_nativeCritSec.init();
  initDownloadLibRef();
}

void HarlHelper::resetHarlClient() {
  if (!isLockInitializationRequired) return;
  isLockInitializationRequired = false;
  m_nativeCritSec.deleteLock();
  closeDownloadLibRef();
}

int HarlHelper::init(const RuskInputStruct& request) {
  closeDownloader();
  initDownloadLibRef();
  const int code = createFileDownloader(_downloadLibRef, m_handle);
  if (code != RUSK_SUCCESS) {
    kLog.warn("Unable to create the file downloader object. Error code - %d", code);
    closeDownloader();
    return code;
  }
  m_request = request;
  return 0;
}

int HarlHelper::downloadFileAtPath(const RuskInputStruct& request, ProgressCallback callback, const void* context) {
  if (const int code = init(request); code != 0) return code;
  m_callback = callback;
  m_context = context;
  return downloadCompleteFile();
}

int HarlHelper::downloadTextFileInMemory(const RuskInputStruct& request, std::string& out) {
  if (const int code = init(request); code != 0) return code;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kTemporary, m_request.targetFolderPath);
  m_request.targetFileName = StringUtils::GUIDString();
  const std::string path = m_request.targetFolderPath + "/" + m_request.targetFileName;
  if (const int code = downloadCompleteFile(); code != 0) return code;
  const int result = TamselUtils::FileUtils::LoadContentOfFileAtPath(path, out) ? 0 : kTransferFailed;
  TamselUtils::FileUtils::DeleteFileAtPath(path);
  return result;
}

int HarlHelper::downloadCompleteFile() {
  if (!m_handle) return RUSK_INVALID_PARAMETER;
  if (const int code = m_handle->initFileDownloader(m_request); code != RUSK_SUCCESS) {
    kLog.error("Failed to init the file downloader object. Error code - %d", code);
    m_handle->closeDownloader();
    return code;
  }
  if (const int code = m_handle->startDownload(); code != RUSK_SUCCESS) {
    kLog.error("Failed to start the download operation. Error code - %d", code);
    logHarlError();
    m_handle->closeDownloader();
    return code;
  }
  // Asking for the size of a requested single stream would send a HEAD in mid-download and could change how the
  // engine fetches the rest; its size is unknown, so the callback is not called.
  const bool sizeKnowable = !m_request.prefs.singleStreamDownload;
  int result = 0;
  std::uint64_t lastBytes = 0;
  RuskProgressStruct progress;
  for (;;) {
    const bool awake = os::Clock::sleep(kPollInterval);
    m_handle->getDownloadProgress(progress);
    switch (progress.downloadState) {
      case RuskDownloadStates::PAUSED:
      case RuskDownloadStates::COMPLETION_FAILED:
      case RuskDownloadStates::FAILED:
        logHarlError();
        m_handle->closeDownloader();
        return kTransferFailed;
      case RuskDownloadStates::COMPLETED: m_handle->closeDownloader(); return result;
      case RuskDownloadStates::STOPPED:
        // Stopped without the file: only a completed download is a success.
        m_handle->closeDownloader();
        return kTransferFailed;
      default: break;
    }
    if (result != 0) continue;
    if (!awake) {
      m_handle->cancelDownload();
      result = kTransferFailed;
      continue;
    }
    if (!m_callback || !sizeKnowable) continue;
    const std::uint64_t size = m_handle->getFileSize();
    const std::uint64_t bytes = m_handle->getBytesDownloaded();
    if (size == 0 || bytes <= lastBytes) continue;
    const int percent = static_cast<int>(static_cast<double>(bytes) / static_cast<double>(size) * 100.0);
    lastBytes = bytes;
    if (!m_callback(percent, m_context)) {
      m_handle->cancelDownload();
      result = kTransferFailed;
    }
  }
}

void HarlHelper::getHarlError(int& type, int& code) const {
  type = m_lastError.errorType;
  code = static_cast<int>(m_lastError.extendedErrorCode);
}

void HarlHelper::closeDownloader() {
  if (m_handle) closeFileDownloader(m_handle);
}

void HarlHelper::logHarlError() {
  if (m_handle) m_handle->getLastError(m_lastError);
}
