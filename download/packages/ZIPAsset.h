#pragma once

#include "download/packages/CompressedAssetBase.h"

namespace norvu::PackageDownloadManager {

/// A zip archive, unpacked into the destination folder.
class ZIPAsset : public CompressedAssetBase {
public:
  static constexpr int kUnzipAttempts = 3;

  ZIPAsset() : CompressedAssetBase(ASSET_ZIP) {}
  int extract() override;
  /// No other folder is offered: false, with `name` unchanged.
  bool getNextAvailableFolderName(std::string& name);
};

}  // namespace norvu::PackageDownloadManager
