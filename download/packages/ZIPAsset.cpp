#include "download/packages/ZIPAsset.h"

#include "download/packages/LoggerBridge.h"
#include "platform/archive/UnzipHandler.h"

namespace norvu::PackageDownloadManager {

int ZIPAsset::extract() {
  UnzipHandler unzipper(nullptr);
  for (int attempt = 0; attempt < kUnzipAttempts; ++attempt) {
    if (unzipper.unzip(m_assetLocalPath.c_str(), m_destinationPath.c_str(), false, kEntryMode)) return kExtractDone;
  }
  pdmLog().error("ZIPAsset", "Error in unZip even after %d attempts. Source Package to unzip was: %s", kUnzipAttempts,
                 m_assetLocalPath.c_str());
  pdmLog().error("ZIPAsset", "Error in creating the process for extraction.");
  return kExtractFailed;
}

bool ZIPAsset::getNextAvailableFolderName(std::string&) {
  return false;
}

}  // namespace norvu::PackageDownloadManager
