#pragma once

namespace norvu::PackageDownloadManager {

/// The states of a package workflow.
enum PDMWorkflowState : int {
  DOWNLOAD_ASSET_MANIFEST = 0,
  PARSE_ASSET_MANIFEST = 1,
  DOWNLOAD_ASSET_VALIDATION = 2,
  PARSE_ASSET_VALIDATION = 3,
  CHECK_DOWNLOADED_ASSET_BITS = 4,
  START_OVERLAPPED_EXTRACTION = 5,
  DOWNLOAD_ASSET_BITS = 6,
  CLOSE_OVERLAPPED_EXTRACTION = 7,
  VALIDATE_ASSET_SIGNATURE = 8,
  EXECUTE_ASSET_ACTIONS = 9,
  COMPLETE_PDM_WORKFLOW = 10,
};

}  // namespace norvu::PackageDownloadManager
