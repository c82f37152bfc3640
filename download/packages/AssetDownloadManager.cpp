#include "download/packages/AssetDownloadManager.h"

#include "download/packages/LoggerBridge.h"
#include "download/packages/PDMWorkflowManager.h"
#include "download/packages/PDMWorkflowState.h"
#include "os/Clock.h"
#include "platform/files/FileUtils.h"
#include "platform/strings/ErrorUtils.h"
#include "platform/strings/StringUtils.h"

namespace norvu::PackageDownloadManager {

namespace {

using TamselUtils::AutoAcquireCriticalSection;
using TamselUtils::FileUtils;

constexpr auto kStep = 100ms;

bool isDownloadState(int state) {
  return state == DOWNLOAD_ASSET_MANIFEST || state == DOWNLOAD_ASSET_VALIDATION || state == DOWNLOAD_ASSET_BITS;
}

/// The workflow's error type for an engine error type.
PDMErrorTypes mapEngineError(std::int32_t engineError) {
  switch (engineError) {
    case -60:
    case -50:
    case -45:
    case -30:
    case -20:
    case -15:
    case -10:
    case -8:
    case -4: return engineError;
    case -100:
      pdmLog().info(
          "File already exist. This should not happen because packages is downloaded in new GUID folder and file is "
          "send by client so should not be there already.");
      return PDMErrors::FILE_SYSTEM;
    case -90:
    case -80:
    case -70: return PDMErrors::FILE_SYSTEM;
    default: return PDMErrors::OTHER_DOWNLOAD_ERROR;
  }
}

}  // namespace

AssetDownloadManager::AssetDownloadManager() : m_extractManager(std::make_unique<FileExtractManager>(this)) {
  m_fileDownloader.setExtractManager(m_extractManager.get());
}

AssetDownloadManager::~AssetDownloadManager() {
  if (m_isDataInitialized) closeWorkflow();
  pdmLog().trace("Workflow closed, waiting for manager thread.");
  // The thread runs no further state once the word is closed; joining it before the extraction manager goes keeps a
  // state in progress from reaching a destroyed extractor.
  if (m_thread.getHandle() != 0) {
    int error = 0;
    if (!m_thread.waitForFinish(&error)) {
      pdmLog().warn(kPDMModule, "Failed to wait for the thread. Error Code : %d", error);
    }
  }
  m_fileDownloader.setExtractManager(nullptr);
  m_extractManager.reset();
}

void AssetDownloadManager::setState(std::uint32_t state) {
  m_state = state;
  setProgressState(state);
}

int AssetDownloadManager::initialize(const PDMInputStruct& input) {
  AutoAcquireCriticalSection lock(m_lock);
  return AssetGlobalData::initialize(input);
}

int AssetDownloadManager::setDownloadPreference(const RuskPrefStruct& preferences) {
  AutoAcquireCriticalSection lock(m_lock);
  m_preferences = preferences;
  return 0;
}

int AssetDownloadManager::getCurrentProgress(PDMProgressStruct& progress) const {
  progress = copyProgress();
  return 0;
}

int AssetDownloadManager::getCurrentError(PDMErrorStruct& error) const {
  error = copyError();
  return 0;
}

void AssetDownloadManager::getExtractedFileList(std::map<std::string, bool>& files) const {
  m_extractManager->copyExtractedFileList(files);
}

int AssetDownloadManager::startWorkflow() {
  for (;;) {
    {
      AutoAcquireCriticalSection lock(m_lock);
      if (!m_isDataInitialized) return kNotInitialised;
      if ((m_state & kPDMEndMask) == 0) {
        pdmLog().info("PDM is either running already or closed");
        return kAlreadyRunning;
      }
      if (!m_thread.isRunning()) {
        if (m_thread.getHandle() != 0) m_thread.waitForFinish();
        if (!m_generator.generateWorkflow(this)) {
          pdmLog().error(kPDMModule, "Failed to generate workflow");
          return -1;
        }
        setMetaDataForTheWorkflow();
        // A download that ended with a fatal error is prepared anew when its state runs again; left as it is, it
        // would fail the rerun at once.
        if (m_fileDownloader.getCurrentState() == FileDownloader::FATAL_ERROR) m_fileDownloader.closeDownloader();
        if (!runThisThread()) {
          pdmLog().error(kPDMModule, "Failed to run the thread for the workflow");
          return -1;
        }
        // Running from here on, so that a close that comes before the thread's first step is not lost.
        setState(PDM_RUNNING);
        return 0;
      }
    }
    // An earlier run's thread has seen its final word and ends once it has the lock: it is joined outside the lock.
    m_thread.waitForFinish();
  }
}

bool AssetDownloadManager::runThisThread() {
  if (m_thread.start([this] { ManagerThreadProc(); })) return true;
  pdmLog().error(kPDMModule, "Could not make manager thread");
  return false;
}

void AssetDownloadManager::setMetaDataForTheWorkflow() {
  const std::string& url = m_assetInfo.initiatorURL;
  const std::size_t slash = url.rfind('/');
  m_baseURL = slash == std::string::npos ? std::string() : url.substr(0, slash);
  switch (m_assetInfo.workflowType) {
    case PDM_WORKFLOW_PACKAGE: {
      m_manifestURL = url;
      // A rerun goes on with the states that had not finished, whose paths lie in the folder made the first time.
      if (!m_temporaryFolder.empty() && FileUtils::PathExists(m_temporaryFolder)) {
        m_operationLocation = m_temporaryFolder;
        return;
      }
      std::string folder;
      if (!FileUtils::GetDirectoryPath(FileUtils::kTemporary, folder)) {
        pdmLog().error(kPDMModule, "Failed to get temp location for download operations");
        return;
      }
      std::string guid;
      if (!StringUtils::GUIDString(guid)) {
        pdmLog().error(kPDMModule, "Failed to generate GUIDString for download operations");
        return;
      }
      if (!FileUtils::AppendPath(folder, guid)) {
        pdmLog().error(kPDMModule, "Failed to append GUID String to temp path");
        return;
      }
      if (!FileUtils::CreateDirectoryAtPathEx(folder)) {
        pdmLog().error(kPDMModule, "Failed to create directory at %s", folder.c_str());
        return;
      }
      m_operationLocation = folder;
      m_temporaryFolder = folder;
      return;
    }
    case PDM_WORKFLOW_SINGLE_FILE: {
      if (!FileUtils::PathExists(m_assetInfo.operationLocation)) {
        pdmLog().info("operation location does not exist so making one.");
        if (!FileUtils::CreateDirectoryAtPathEx(m_assetInfo.operationLocation)) {
          pdmLog().error(kPDMModule, "Filed to create directory at path: %s", m_assetInfo.operationLocation.c_str());
          return;
        }
      }
      m_assetURL = url;
      m_assetHeadCallURL = m_assetInfo.headCallURL;
      m_operationLocation = m_assetInfo.operationLocation;
      if (m_assetInfo.fileName.empty()) {
        getFileNameFromURL(url, m_assetFileName);
      } else {
        m_assetFileName = m_assetInfo.fileName;
      }
      m_assetLocalPath = m_operationLocation;
      FileUtils::AppendPath(m_assetLocalPath, m_assetFileName);
      return;
    }
    case PDM_WORKFLOW_PACKAGE_DATA:
    case PDM_WORKFLOW_PACKAGE_OVERLAPPED:
      if (!FileUtils::PathExists(m_assetInfo.operationLocation)) {
        pdmLog().info("operation location does not exist.");
        return;
      }
      m_manifestData = m_assetInfo.initiatorData;
      m_operationLocation = m_assetInfo.operationLocation;
      return;
    default: return;
  }
}

void AssetDownloadManager::ManagerThreadProc() {
  PDMWorkflowManager workflowManager;
  os::Clock::sleep(kStep);
  m_lock.enter();
  bool completed = false;
  while ((m_state & kPDMEndMask) == 0) {
    if ((m_state & kPDMHoldMask) == 0 && m_executor.execute(&workflowManager, this) == StateExecutor::kListExhausted) {
      completed = true;
      break;
    }
    m_lock.leave();
    const bool slept = os::Clock::sleep(kStep);
    m_lock.enter();
    // Asked to stop: the owner closes the workflow, and no step of it runs here again.
    if (!slept) break;
  }
  if (completed) {
    if (m_assetInfo.workflowType == PDM_WORKFLOW_PACKAGE_OVERLAPPED) {
      setState(m_extractManager->getState() == FileExtractManager::FAILED ? PDM_COMPLETE_EXTRACTION_FAILED
                                                                          : PDM_COMPLETE_EXTRACTED);
    } else {
      setState(PDM_COMPLETE);
    }
  }
  m_lock.leave();
}

int AssetDownloadManager::pauseWorkflow() {
  AutoAcquireCriticalSection lock(m_lock);
  if (!m_isDataInitialized) return kNotInitialised;
  if (m_state != PDM_RUNNING) {
    pdmLog().info("PDM is not running so can't pause it right now. State is: %d", static_cast<int>(m_state.load()));
    return -1;
  }
  handleClientAction(CLIENT_ACTION_PAUSE);
  setState(PDM_PAUSED);
  return 0;
}

int AssetDownloadManager::resumeWorkflow() {
  AutoAcquireCriticalSection lock(m_lock);
  if (!m_isDataInitialized) return kNotInitialised;
  if (m_state != PDM_PAUSED && m_state != PDM_ERROR_RESUMABLE) {
    pdmLog().info(
        "PDM is not paused or paused by error so it might be running/stopped so no need to resume. State is %d",
        static_cast<int>(m_state.load()));
    return -1;
  }
  handleClientAction(CLIENT_ACTION_RESUME);
  setState(PDM_RUNNING);
  setErrorRecord(PDMErrorStruct());
  return 0;
}

int AssetDownloadManager::closeWorkflow() {
  // A state holds the lock while its download waits on the server: that wait is ended first, and the error that it
  // ends with is no state of the workflow's, which this close ends.
  if ((m_state & kPDMEndMask) == 0) {
    m_closing = true;
    m_fileDownloader.stopServerQuestions();
  }
  AutoAcquireCriticalSection lock(m_lock);
  m_closing = false;
  m_fileDownloader.allowServerQuestions();
  if (!m_isDataInitialized) return kNotInitialised;
  if (m_state == PDM_COMPLETE || m_state == PDM_IDLE || m_state == PDM_ERROR_FATAL) {
    pdmLog().trace("PDM is already complete so no need to cancel.");
    return 0;
  }
  handleClientAction(CLIENT_ACTION_CANCEL);
  setState(PDM_IDLE);
  return 0;
}

void AssetDownloadManager::handleClientAction(PDMClientAction action) {
  int state = 0;
  if (m_executor.getCurrentState(state) != StateExecutor::kStepRun) {
    pdmLog().trace("State machine is going to end so no need to handle any client action on that.");
    return;
  }
  switch (action) {
    case CLIENT_ACTION_PAUSE: pauseStateForWorkflow(state); return;
    case CLIENT_ACTION_RESUME: resumeStateForWorkflow(state); return;
    case CLIENT_ACTION_CANCEL: cancelStateForWorkflow(state); return;
  }
}

void AssetDownloadManager::pauseStateForWorkflow(int state) {
  if (!isDownloadState(state)) return;
  if (m_fileDownloader.getCurrentState() == FileDownloader::DOWNLOADING) {
    m_fileDownloader.pause();
  } else {
    pdmLog().trace(
        "State of file downloader is %d which is not downloading state so not taking any step for pausing, just "
        "pausing the state machine.",
        static_cast<int>(m_fileDownloader.getCurrentState()));
  }
}

void AssetDownloadManager::resumeStateForWorkflow(int state) {
  if (isDownloadState(state)) m_preferences.singleStreamDownload = state == DOWNLOAD_ASSET_VALIDATION;
  m_fileDownloader.setProxyCredentials(m_preferences.proxyUserName, m_preferences.proxyPassword);
  switch (m_fileDownloader.getCurrentState()) {
    case FileDownloader::PAUSED:
    case FileDownloader::RETRYABLE_ERROR: m_fileDownloader.resume(); return;
    case FileDownloader::FATAL_ERROR:
      m_fileDownloader.closeDownloader();
      m_extractManager->closeExtractor();
      return;
    default:
      pdmLog().trace("State of file downloader is %d so not taking any step to resume, just resuming the state machine",
                     static_cast<int>(m_fileDownloader.getCurrentState()));
  }
}

void AssetDownloadManager::cancelStateForWorkflow(int state) {
  if (!isDownloadState(state)) return;
  m_fileDownloader.closeDownloader();
  m_extractManager->closeExtractor();
}

void AssetDownloadManager::resetDownloader() {
  m_fileDownloader.closeDownloader();
}

void AssetDownloadManager::resetExtractor() {
  m_extractManager->closeExtractor();
}

void AssetDownloadManager::handleDownloadError() {
  const std::int32_t engineError = m_fileDownloader.getErrorType();
  PDMErrorStruct error(mapEngineError(engineError), m_fileDownloader.isErrorResumable(), "");
  TamselUtils::ErrorUtils::AddComponentError("G", engineError, error.errorMessage);
  m_extendedErrorCode = static_cast<std::int32_t>(m_fileDownloader.getExtendedErrorCode());
  error.errorDetail = m_fileDownloader.getURL();
  setPDMInErrorState(error, true);
}

void AssetDownloadManager::setPDMInErrorState(const PDMErrorStruct& error, bool addExtendedCode) {
  if (m_closing) return;
  PDMErrorStruct recorded = error;
  if (addExtendedCode) TamselUtils::ErrorUtils::AddComponentError("PS", m_extendedErrorCode, recorded.errorMessage);
  TamselUtils::ErrorUtils::AddComponentError("P", recorded.errorType, recorded.errorMessage);
  // The record goes first: a client that sees the error state asks for the error next.
  setErrorRecord(recorded);
  setState(error.isResumable ? PDM_ERROR_RESUMABLE : PDM_ERROR_FATAL);
  callIntercept(PDM_INTERCEPT_ERROR);
}

}  // namespace norvu::PackageDownloadManager
