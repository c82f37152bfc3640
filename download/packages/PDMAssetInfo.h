#pragma once

#include <cstdint>
#include <string>

namespace norvu::PackageDownloadManager {

class IPDMIntercept;

/// What a workflow fetches.
enum PDMWorkflowType : std::int32_t {
  /// A package whose manifest is downloaded from `initiatorURL`.
  PDM_WORKFLOW_PACKAGE = 0,
  /// One file downloaded from `initiatorURL`.
  PDM_WORKFLOW_SINGLE_FILE = 1,
  /// A package whose manifest text is `initiatorData`.
  PDM_WORKFLOW_PACKAGE_DATA = 2,
  /// As 2, with a zip asset unpacked while it downloads.
  PDM_WORKFLOW_PACKAGE_OVERLAPPED = 3,
};

/// What to fetch and where to put it.
struct PDMAssetInfo {
  std::int32_t workflowType = PDM_WORKFLOW_SINGLE_FILE;
  /// Put in front of a manifest asset's relative asset and validation-data paths, as they stand.
  std::string cdnPath;
  /// The manifest URL (type 0) or the file URL (type 1); the text before its last "/" is the base URL.
  std::string initiatorURL;
  /// Type 1: the URL of the engine's size query.
  std::string headCallURL;
  /// Types 2 and 3: the manifest XML.
  std::string initiatorData;
  /// Type 1: the folder of the file; types 2 and 3: the working folder. The package types unpack the asset here.
  std::string operationLocation;
  /// Type 1: the local name; empty takes the URL's last component.
  std::string fileName;
  /// Type 3: where the overlapped extraction writes.
  std::string extractionLocation;
  /// The unzip handler's compression mode for the overlapped extraction; -1 for plain zip entries.
  std::int32_t compressionMode = -1;
  bool reservedFlag = true;
  /// False passes the code-signature check without looking.
  bool validateSignature = true;
  /// Sends the file-delivery service's User-Agent with the validation-data download.
  bool sendUserAgent = false;
  /// Called on the manager thread; not owned. Null for none.
  IPDMIntercept* intercept = nullptr;
  /// Type 1: the file's size when known, 0 otherwise.
  std::uint64_t totalSize = 0;
};

}  // namespace norvu::PackageDownloadManager
