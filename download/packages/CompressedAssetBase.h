#pragma once

#include "download/packages/AssetBase.h"

namespace norvu::PackageDownloadManager {

/// An asset that is unpacked into its destination folder.
class CompressedAssetBase : public AssetBase {
public:
  /// What `extract` answers.
  enum ExtractResult : int { kExtractDone = 0, kExtractNotFinished = 1, kExtractFailed = 2 };

  using AssetBase::AssetBase;
  virtual int extract() = 0;

  /// True when the downloaded file is gone or never was there.
  bool cleanDownloadedAssetFile();
  /// Removes the destination folder only when it is empty.
  bool cleanExtractedAsset();
  /// Both, always both.
  bool cleanAllAssetFiles();
};

}  // namespace norvu::PackageDownloadManager
