#include "download/packages/PDMWorkflowManager.h"

#include "download/engine/RuskPreference.h"
#include "download/packages/AssetDownloadManager.h"
#include "download/packages/LoggerBridge.h"
#include "download/packages/PDMWorkflowState.h"
#include "download/packages/ValidatorBase.h"
#include "platform/files/FileUtils.h"
#include "platform/http/HTTPUserAgent.h"
#include "platform/xml/XmlReader.h"

namespace norvu::PackageDownloadManager {

namespace {

using TamselUtils::FileUtils;

/// A finished asset that differs from its validation data is reported as the engine reports a segment that fails
/// its digest.
constexpr PDMErrorTypes kAssetMismatch = -60;

std::string joined(const std::string& folder, const std::string& name) {
  std::string path = folder;
  FileUtils::AppendPath(path, name);
  return path;
}

}  // namespace

void PDMWorkflowManager::execute(int state, void* manager) {
  m_currentState = state;
  m_manager = static_cast<AssetDownloadManager*>(manager);
  switch (state) {
    case DOWNLOAD_ASSET_MANIFEST: handlePackageManifestDownload(m_manager); return;
    case PARSE_ASSET_MANIFEST: handleAssetManifestParsing(m_manager); return;
    case DOWNLOAD_ASSET_VALIDATION: handleAssetValidationDownload(m_manager); return;
    case PARSE_ASSET_VALIDATION: handleAssetValidationParsing(m_manager); return;
    case CHECK_DOWNLOADED_ASSET_BITS: handleCheckDownloadedAssetBits(m_manager); return;
    case START_OVERLAPPED_EXTRACTION: handleStartOverlappedExtraction(m_manager); return;
    case DOWNLOAD_ASSET_BITS: handleAssetBitsDownload(m_manager); return;
    case CLOSE_OVERLAPPED_EXTRACTION: handleCloseOverlappedExtraction(m_manager); return;
    case VALIDATE_ASSET_SIGNATURE: handleAssetSignatureValidation(m_manager); return;
    case EXECUTE_ASSET_ACTIONS: handleExecutionOfAsset(m_manager); return;
    case COMPLETE_PDM_WORKFLOW: handlePDMWorkflowCompletion(m_manager); return;
    default: pdmLog().warn(kPDMModule, "Unknown state %d received by PDM workflow Manager", state);
  }
}

void PDMWorkflowManager::downloadStep(AssetDownloadManager* manager, Initializer initializer) {
  FileDownloader& downloader = manager->getFileDownloader();
  // A failed preparation shows in the next step.
  if (!downloader.isDownloaderInitialized()) (this->*initializer)(manager);
  if (!handleDownloadOfFile(downloader)) {
    manager->handleDownloadError();
    return;
  }
  if (downloader.getCurrentState() != FileDownloader::COMPLETED) return;
  if (m_currentState == DOWNLOAD_ASSET_BITS && !finishedAssetIsValid(manager)) return;
  doStateCompleteWork(manager);
}

bool PDMWorkflowManager::finishedAssetIsValid(AssetDownloadManager* manager) {
  ValidatorBase* validator = manager->m_validator.get();
  if (!validator) return true;
  nameFinishedAsset(manager);
  // The segments were checked as they came, but a server may end the file early, at a segment's end.
  if (validator->isAssetValid(manager->m_assetLocalPath)) return true;
  pdmLog().warn(kPDMModule, "The downloaded asset at %s does not match its validation data",
                manager->m_assetLocalPath.c_str());
  FileUtils::DeleteFileAtPath(manager->m_assetLocalPath);
  resetDownloader(manager->getFileDownloader());
  // An extraction that ran over these bytes runs again over the next download's.
  manager->getFileExtractManager().closeExtractor();
  manager->setPDMInErrorState(PDMErrorStruct(kAssetMismatch, true, ""), false);
  return false;
}

void PDMWorkflowManager::handlePackageManifestDownload(AssetDownloadManager* manager) {
  downloadStep(manager, &PDMWorkflowManager::initializeDownloadForManifest);
}

void PDMWorkflowManager::handleAssetValidationDownload(AssetDownloadManager* manager) {
  downloadStep(manager, &PDMWorkflowManager::initializeDownloadForValidation);
}

void PDMWorkflowManager::handleAssetBitsDownload(AssetDownloadManager* manager) {
  downloadStep(manager, &PDMWorkflowManager::initializeDownloadForAsset);
}

bool PDMWorkflowManager::handleDownloadOfFile(FileDownloader& downloader) {
  switch (downloader.getCurrentState()) {
    case FileDownloader::NO_DOWNLOAD:
    case FileDownloader::CREATED:
    case FileDownloader::INITIALISED: return downloader.performPreDownloadSteps();
    case FileDownloader::READY: return downloader.start();
    case FileDownloader::DOWNLOADING:
      updatePDMProgress(static_cast<int>(downloader.getProgressPercentage()));
      if (m_currentState == DOWNLOAD_ASSET_BITS && m_manager && m_manager->m_preferences.tailSegmentsFirst) {
        m_manager->updateExtractionProgress(m_manager->getFileExtractManager().getExtractedSize());
      }
      return true;
    case FileDownloader::RETRYABLE_ERROR:
    case FileDownloader::FATAL_ERROR: pdmLog().warn(kPDMModule, "Manifest file could not be downloaded"); return false;
    case FileDownloader::COMPLETED: pdmLog().trace("Download Complete for the file"); return true;
    default: return true;
  }
}

void PDMWorkflowManager::updatePDMProgress(int percent) {
  if (m_manager) m_manager->updateProgressForState(m_currentState, percent, false);
}

bool PDMWorkflowManager::initializeDownloadForManifest(AssetDownloadManager* manager) {
  FileDownloader& downloader = manager->getFileDownloader();
  // The workflow's own files are fetched anew each time; a copy that an earlier run left in the working folder
  // would make the engine refuse the download.
  FileUtils::DeleteFileAtPath(joined(manager->m_operationLocation, kManifestFileName));
  if (!downloader.initialize(manager->m_manifestURL, manager->m_operationLocation, kManifestFileName, "")) {
    return false;
  }
  RuskPrefStruct preferences = manager->m_preferences;
  preferences.singleStreamDownload = true;
  downloader.setDownloadPreferences(preferences);
  return true;
}

bool PDMWorkflowManager::initializeDownloadForValidation(AssetDownloadManager* manager) {
  FileDownloader& downloader = manager->getFileDownloader();
  FileUtils::DeleteFileAtPath(joined(manager->m_operationLocation, kValidationFileName));
  if (!downloader.initialize(manager->m_validationURL, manager->m_operationLocation, kValidationFileName, "")) {
    return false;
  }
  RuskPrefStruct preferences = manager->m_preferences;
  preferences.singleStreamDownload = true;
  preferences.tailSegmentsFirst = false;
  if (manager->m_assetInfo.sendUserAgent) {
    preferences.customHTTPHeaders["User-Agent"] = norvu::Starloom::HTTPUserAgent::getHTTPUserAgentForHarrow();
  }
  downloader.setDownloadPreferences(preferences);
  return true;
}

bool PDMWorkflowManager::initializeDownloadForAsset(AssetDownloadManager* manager) {
  FileDownloader& downloader = manager->getFileDownloader();
  if (!downloader.initialize(manager->m_assetURL, manager->m_operationLocation, manager->m_assetFileName,
                             manager->m_assetHeadCallURL)) {
    return false;
  }
  downloader.setDownloadPreferences(manager->m_preferences);
  downloader.setValidator(manager->m_validator.get());
  if (manager->m_preferences.singleStreamDownload) {
    if (manager->m_asset) {
      downloader.setTotalSize(static_cast<std::uint64_t>(manager->m_asset->getAssetSize()));
    } else if (manager->m_assetInfo.totalSize != 0) {
      downloader.setTotalSize(manager->m_assetInfo.totalSize);
    }
  }
  return true;
}

bool PDMWorkflowManager::resetDownloader(FileDownloader& downloader) {
  return downloader.closeDownloader();
}

void PDMWorkflowManager::nameFinishedAsset(AssetDownloadManager* manager) {
  const std::string& path = manager->m_assetLocalPath;
  const std::string inProgress = path + RuskPreference::kTemporaryExtension;
  if (path.empty() || FileUtils::PathExists(path) || !FileUtils::PathExists(inProgress)) return;
  FileUtils::RenamePathToPath(inProgress, path);
}

void PDMWorkflowManager::doStateCompleteWork(AssetDownloadManager* manager) {
  switch (m_currentState) {
    case DOWNLOAD_ASSET_MANIFEST:
      manager->m_manifestPath = joined(manager->m_operationLocation, kManifestFileName);
      resetDownloader(manager->getFileDownloader());
      manager->updateProgressForState(DOWNLOAD_ASSET_MANIFEST, 100, true);
      pdmLog().trace("DOWNLOAD_ASSET_MANIFEST done");
      break;
    case PARSE_ASSET_MANIFEST:
      manager->m_validationURL = manager->m_asset->getValidationDataPath();
      manager->m_assetURL = manager->m_asset->getAssetPath();
      break;
    case DOWNLOAD_ASSET_VALIDATION:
      manager->m_validationPath = joined(manager->m_operationLocation, kValidationFileName);
      resetDownloader(manager->getFileDownloader());
      manager->updateProgressForState(DOWNLOAD_ASSET_VALIDATION, 100, true);
      pdmLog().trace("DOWNLOAD_ASSET_VALIDATION state done");
      break;
    case PARSE_ASSET_VALIDATION:
      if (!manager->m_assetInfo.fileName.empty()) {
        manager->m_assetFileName = manager->m_assetInfo.fileName;
      } else {
        manager->getFileNameFromURL(manager->m_assetURL, manager->m_assetFileName);
      }
      manager->m_assetLocalPath = joined(manager->m_operationLocation, manager->m_assetFileName);
      manager->m_asset->setAssetRequiredPaths(manager->m_assetLocalPath, manager->m_assetInfo.operationLocation);
      break;
    case DOWNLOAD_ASSET_BITS:
      nameFinishedAsset(manager);
      resetDownloader(manager->getFileDownloader());
      manager->updateProgressForState(DOWNLOAD_ASSET_BITS, 100, true);
      break;
    case EXECUTE_ASSET_ACTIONS: manager->updateProgressForState(EXECUTE_ASSET_ACTIONS, 100, true); break;
    default: break;
  }
  manager->getStateExecutor()->moveToNextStateForOutput(1);
}

bool PDMWorkflowManager::parseAssetInfoFromManifest(AssetDownloadManager* manager, PDMErrorStruct& error) {
  error = PDMErrorStruct(PDMErrors::BAD_PACKAGE_DATA, false, "");
  const bool fromText = manager->m_assetInfo.workflowType == PDM_WORKFLOW_PACKAGE_DATA ||
                        manager->m_assetInfo.workflowType == PDM_WORKFLOW_PACKAGE_OVERLAPPED;
  const XmlReader manifest =
      fromText ? XmlReader(manager->m_manifestData) : XmlReader::fromFile(manager->m_manifestPath);
  if (!manifest) {
    if (fromText) {
      pdmLog().error(kPDMModule, "Could not init xml parser with download manifest XML at %s",
                     manager->m_operationLocation.c_str());
    } else {
      pdmLog().error(kPDMModule, "Could not init xml parser with download manifest file at %s",
                     manager->m_manifestPath.c_str());
    }
    return false;
  }
  const auto version = manifest.find("//manifest/version");
  if (!version) {
    pdmLog().error(kPDMModule, "Could not find manifest version");
    return false;
  }
  manager->m_manifestVersion = *version;
  const std::vector<XmlNode> assets = manifest.nodes("//manifest/asset_list/asset");
  if (assets.empty()) {
    pdmLog().error(kPDMModule, "Could not find the asset info in manifest file");
    return false;
  }
  for (const XmlNode& element : assets) {
    std::unique_ptr<AssetBase> asset = manager->m_assetFactory.create(element.xml(), manager->m_assetInfo.cdnPath);
    if (!asset) {
      pdmLog().error(kPDMModule, "This asset type is not supported");
      return false;
    }
    manager->m_asset = std::move(asset);
    manager->setProgressTotalSize(static_cast<std::uint64_t>(manager->m_asset->getAssetSize()));
  }
  return true;
}

void PDMWorkflowManager::handleAssetManifestParsing(AssetDownloadManager* manager) {
  PDMErrorStruct error;
  if (parseAssetInfoFromManifest(manager, error)) {
    doStateCompleteWork(manager);
  } else {
    manager->setPDMInErrorState(error, false);
  }
}

bool PDMWorkflowManager::parseValidationInfoForAsset(AssetDownloadManager* manager, PDMErrorStruct& error) {
  error = PDMErrorStruct(PDMErrors::BAD_PACKAGE_DATA, false, "");
  manager->m_validator.reset();
  if (!manager->m_asset) return false;
  manager->m_validator = manager->m_validatorFactory.createFromPath(manager->m_validationPath);
  if (!manager->m_validator) {
    pdmLog().warn(kPDMModule, "Validation data for asset sequence number %u could not be initialized",
                  manager->m_asset->getSequenceNumber());
    return false;
  }
  if (manager->m_validator->getFileSize() != static_cast<std::uint64_t>(manager->m_asset->getAssetSize())) {
    pdmLog().warn(kPDMModule, "The size of asset does not match with the size in the validator");
    return false;
  }
  if (!manager->m_assetURL.starts_with("http")) manager->m_assetURL = manager->m_baseURL + manager->m_assetURL;
  return true;
}

void PDMWorkflowManager::handleAssetValidationParsing(AssetDownloadManager* manager) {
  PDMErrorStruct error;
  if (!parseValidationInfoForAsset(manager, error)) {
    manager->setPDMInErrorState(error, false);
    return;
  }
  doStateCompleteWork(manager);
  pdmLog().trace("Download Start %s", getPackageNameFromPath(manager->m_assetLocalPath).c_str());
}

void PDMWorkflowManager::handleCheckDownloadedAssetBits(AssetDownloadManager* manager) {
  const std::string path = joined(manager->m_operationLocation, manager->m_assetFileName);
  if (!manager->m_validator || !manager->m_validator->isAssetValid(path)) {
    FileUtils::DeleteFileAtPath(path);
    doStateCompleteWork(manager);
    return;
  }
  pdmLog().info("Asset is already downloaded and validated at '%s'", path.c_str());
  if (manager->m_assetInfo.workflowType == PDM_WORKFLOW_PACKAGE_OVERLAPPED) {
    // The extraction still has to run: it starts next, on the file as it is, and the download is skipped there.
    manager->m_assetAlreadyOnDisk = true;
    doStateCompleteWork(manager);
    return;
  }
  doStateCompleteWork(manager);
  manager->updateProgressForState(DOWNLOAD_ASSET_BITS, 100, true);
  doStateCompleteWork(manager);
}

void PDMWorkflowManager::startExtraction(AssetDownloadManager* manager) {
  FileExtractManager& extractor = manager->getFileExtractManager();
  extractor.initialize(manager->m_assetURL, manager->m_operationLocation, manager->m_assetFileName);
  // The extraction counts segments as the engine cuts the asset: by the validated segment size.
  extractor.setSegmentSize(manager->m_validator ? static_cast<std::int32_t>(manager->m_validator->getSegmentSize())
                                                : static_cast<std::int32_t>(manager->m_preferences.segmentSize));
  extractor.startManager();
}

void PDMWorkflowManager::handleStartOverlappedExtraction(AssetDownloadManager* manager) {
  startExtraction(manager);
  doStateCompleteWork(manager);
  if (manager->m_assetAlreadyOnDisk) {
    manager->getFileExtractManager().setDownloadComplete();
    manager->updateProgressForState(DOWNLOAD_ASSET_BITS, 100, true);
    doStateCompleteWork(manager);
  }
}

void PDMWorkflowManager::handleCloseOverlappedExtraction(AssetDownloadManager* manager) {
  FileExtractManager& extractor = manager->getFileExtractManager();
  const std::uint32_t state = extractor.getState();
  if (state == FileExtractManager::CLOSED) {
    // It stopped together with a download that had to start again (a close and a rerun, or a download ended for
    // good): it runs again over the finished file, so that the tree is whole.
    startExtraction(manager);
    extractor.setDownloadComplete();
    return;
  }
  if (state == FileExtractManager::COMPLETED || state == FileExtractManager::FAILED) {
    manager->updateExtractionProgress(extractor.getExtractedSize());
    doStateCompleteWork(manager);
    return;
  }
  manager->updateExtractionProgress(extractor.getExtractedSize());
}

void PDMWorkflowManager::handleAssetSignatureValidation(AssetDownloadManager* manager) {
  if (manager->validateAssetSignature(true)) {
    doStateCompleteWork(manager);
  } else {
    manager->setPDMInErrorState(PDMErrorStruct(PDMErrors::SIGNATURE_MISMATCH, false, ""), false);
  }
}

void PDMWorkflowManager::handleExecutionOfAsset(AssetDownloadManager* manager) {
  if (!manager) {
    pdmLog().error(kPDMModule, "assetDownloadManager parameter is null.");
    return;
  }
  if (!manager->m_asset) {
    pdmLog().error(kPDMModule, "asset parameter is null.");
    return;
  }
  const std::string package = getPackageNameFromPath(manager->m_assetLocalPath);
  pdmLog().trace("Download END %s", package.c_str());
  pdmLog().trace("Extraction Start %s", package.c_str());
  ActionType type = ACTION_NONE;
  long exitCode = 0;
  if (manager->m_asset->executeActions(type, exitCode) == AssetBase::kActionsFailed) {
    const PDMErrorTypes error = type == ACTION_NONE ? PDMErrors::NO_ACTION_TYPE : PDMErrors::ACTION_FAILED;
    manager->setPDMInErrorState(PDMErrorStruct(error, false, ""), false);
    return;
  }
  doStateCompleteWork(manager);
  pdmLog().trace("Extraction End %s", package.c_str());
}

void PDMWorkflowManager::handlePDMWorkflowCompletion(AssetDownloadManager* manager) {
  manager->doCompleteWorkForWorkflow();
  doStateCompleteWork(manager);
}

std::string PDMWorkflowManager::getPackageNameFromPath(const std::string& path) {
  if (path.empty()) return "";
  std::string name;
  FileUtils::GetFileNameFromPath(path, name);
  return FileUtils::RenameExtension(name, "");
}

}  // namespace norvu::PackageDownloadManager
