#pragma once

#include <memory>
#include <string>

#include "download/packages/AssetBase.h"

namespace norvu::PackageDownloadManager {

/// Makes the asset that an asset element of a manifest describes.
class AssetFactory {
public:
  virtual ~AssetFactory() = default;
  /// An initialised asset, or null: a refused asset is never half made.
  virtual std::unique_ptr<AssetBase> create(const std::string& assetXml, const std::string& cdnPath);
};

}  // namespace norvu::PackageDownloadManager
