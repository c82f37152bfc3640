#pragma once

#include "download/packages/AssetBase.h"

namespace norvu::PackageDownloadManager {

/// A plain file: nothing to unpack.
class BinaryAsset : public AssetBase {
public:
  BinaryAsset() : AssetBase(ASSET_BINARY) {}
};

}  // namespace norvu::PackageDownloadManager
