#include "download/packages/CompressedAssetBase.h"

#include "download/packages/LoggerBridge.h"
#include "platform/files/FileUtils.h"

namespace norvu::PackageDownloadManager {

using TamselUtils::FileUtils;

bool CompressedAssetBase::cleanDownloadedAssetFile() {
  if (FileUtils::DeleteFileAtPath(m_assetLocalPath)) return true;
  pdmLog().warn("CompressedAssetBase", "Unable to delete the downloaded File at %s.", m_assetLocalPath.c_str());
  return false;
}

bool CompressedAssetBase::cleanExtractedAsset() {
  bool isFolder = false;
  if (!FileUtils::PathExists(m_destinationPath, isFolder)) return true;
  if (isFolder && FileUtils::DeleteDirectoryAtPath(m_destinationPath, false)) return true;
  pdmLog().warn("CompressedAssetBase", "Unable to delete the downloaded File at %s.", m_destinationPath.c_str());
  return false;
}

bool CompressedAssetBase::cleanAllAssetFiles() {
  const bool file = cleanDownloadedAssetFile();
  const bool folder = cleanExtractedAsset();
  return file && folder;
}

}  // namespace norvu::PackageDownloadManager
