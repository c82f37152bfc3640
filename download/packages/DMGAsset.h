#pragma once

#include <string>

#include "download/packages/CompressedAssetBase.h"

namespace norvu::PackageDownloadManager {

/// A disk image: extracting it attaches it under the temporary folder and copies its contents to the destination.
/// The image stays attached until the asset is destroyed.
class DMGAsset : public CompressedAssetBase {
public:
  DMGAsset() : CompressedAssetBase(ASSET_DMG) {}
  ~DMGAsset() override;
  int extract() override;

  const std::string& getMountPointInUse() const { return m_mountPointInUse; }

private:
  bool m_extracted = false;
  bool m_attachedHere = true;
  std::string m_mountPointInUse;
};

}  // namespace norvu::PackageDownloadManager
