#pragma once

#include <string>

#include "download/packages/PDMErrorStruct.h"
#include "download/packages/WorkflowManagerBase.h"

namespace norvu::PackageDownloadManager {

class AssetDownloadManager;
class FileDownloader;

/// What each state of a package workflow does, one step per call. Lives on the manager thread, which calls it with
/// the manager lock held; all workflow data lives in the manager.
class PDMWorkflowManager : public WorkflowManagerBase {
public:
  static constexpr const char* kManifestFileName = "manifest.xml";
  static constexpr const char* kValidationFileName = "validation.xml";

  void execute(int state, void* manager) override;

  void handlePackageManifestDownload(AssetDownloadManager* manager);
  void handleAssetManifestParsing(AssetDownloadManager* manager);
  void handleAssetValidationDownload(AssetDownloadManager* manager);
  void handleAssetValidationParsing(AssetDownloadManager* manager);
  void handleCheckDownloadedAssetBits(AssetDownloadManager* manager);
  void handleStartOverlappedExtraction(AssetDownloadManager* manager);
  void handleAssetBitsDownload(AssetDownloadManager* manager);
  void handleCloseOverlappedExtraction(AssetDownloadManager* manager);
  void handleAssetSignatureValidation(AssetDownloadManager* manager);
  void handleExecutionOfAsset(AssetDownloadManager* manager);
  void handlePDMWorkflowCompletion(AssetDownloadManager* manager);

  bool initializeDownloadForManifest(AssetDownloadManager* manager);
  bool initializeDownloadForValidation(AssetDownloadManager* manager);
  bool initializeDownloadForAsset(AssetDownloadManager* manager);
  /// One step of a download state; false when the download failed.
  bool handleDownloadOfFile(FileDownloader& downloader);
  /// The current state's completion work, then the next state.
  void doStateCompleteWork(AssetDownloadManager* manager);
  void updatePDMProgress(int percent);
  bool resetDownloader(FileDownloader& downloader);
  bool parseAssetInfoFromManifest(AssetDownloadManager* manager, PDMErrorStruct& error);
  bool parseValidationInfoForAsset(AssetDownloadManager* manager, PDMErrorStruct& error);
  std::string getPackageNameFromPath(const std::string& path);

  int getCurrentState() const { return m_currentState; }

private:
  using Initializer = bool (PDMWorkflowManager::*)(AssetDownloadManager*);
  void downloadStep(AssetDownloadManager* manager, Initializer initializer);
  /// A tail-first download keeps the engine's temporary name: the finished asset is given its own.
  void nameFinishedAsset(AssetDownloadManager* manager);
  /// Whether the finished asset is, byte for byte, what its validation data describes; one that is not is removed
  /// and the workflow stops with an error that a resume answers by downloading it again.
  bool finishedAssetIsValid(AssetDownloadManager* manager);
  /// Sets the extraction going over the asset's file, in segments of the validated size.
  static void startExtraction(AssetDownloadManager* manager);

  int m_currentState = -1;
  AssetDownloadManager* m_manager = nullptr;
};

}  // namespace norvu::PackageDownloadManager
