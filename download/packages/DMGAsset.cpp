#include "download/packages/DMGAsset.h"

#include "download/packages/UtilCopySourceFolderToDestinationFolder.h"
#include "platform/files/FileUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/system/DiskImageUtils.h"

namespace norvu::PackageDownloadManager {

using TamselUtils::DiskImageUtils;
using TamselUtils::FileUtils;

DMGAsset::~DMGAsset() {
  if (m_extracted) DiskImageUtils::UnmountDmgAtPath(m_mountPointInUse);
}

int DMGAsset::extract() {
  std::string mountPoint;
  if (!FileUtils::GetDirectoryPath(FileUtils::kTemporary, mountPoint) ||
      !FileUtils::AppendPath(mountPoint, StringUtils::GUIDString())) {
    return kExtractFailed;
  }
  m_extracted = DiskImageUtils::MountDmgAtPath(m_assetLocalPath, mountPoint, m_mountPointInUse, true, m_attachedHere);
  if (!m_extracted) return kExtractFailed;
  // An image that was attached already is read where it is mounted, not at the folder asked for.
  std::string source = m_mountPointInUse;
  bool isFolder = false;
  if (FileUtils::PathExists(m_destinationPath, isFolder) && isFolder) {
    // The destination is the client's folder, which also holds the downloaded image: the contents join it rather
    // than replace it.
    m_extracted = FileUtils::utilCopySrcFolderToDstFolder(source, m_destinationPath);
  } else {
    m_extracted = UtilCopySourceFolderToDestinationFolder(source, m_destinationPath, false);
  }
  if (!m_extracted && m_attachedHere) {
    // Left attached, the image would make every retry find a mount point of its own that it cannot copy from.
    DiskImageUtils::UnmountDmgAtPath(m_mountPointInUse);
  }
  return m_extracted ? kExtractDone : kExtractFailed;
}

}  // namespace norvu::PackageDownloadManager
