#include <cerrno>
#include <limits>

#include "download/engine/DownloadGlobalData.h"
#include "download/engine/ruskLogger.h"
#include "download/engine/ruskUtilities.h"
#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "platform/strings/StringUtils.h"

// The end of a download: its file given its final name or unpacked, or its traces removed.

namespace {

constexpr const char* kRenameTargetExists =
    "Failed to rename the file as there is already another file with that name present";
constexpr const char* kUnzipTargetExists =
    "Failed to unzip the file as there is already another file with that name present";

}  // namespace

bool DownloadGlobalData::renameTemporaryDownloadedFile(const std::string& newName) {
  const std::string& folder = m_preferences.targetFolderPath;
  const std::string source =
      folder +
      (m_downloadState == RuskDownloadStates::COMPLETED ? m_preferences.fileName : m_preferences.temporaryFileName);
  const std::string destination = folder + (newName.empty() ? m_preferences.fileName : newName);
  if (ruskUtilities::isFilePresent(destination)) {
    ErrorStruct error;
    error.errorType = ErrorTypeValues::FILE_EXISTS;
    error.errorMessage = kRenameTargetExists;
    setLastError(error);
    return false;
  }
  if (m_preferences.keepsTemporaryName()) return true;
  std::uint64_t err = 0;
  if (ruskUtilities::renameFile(destination.c_str(), source.c_str(), err)) return true;
  if (TamselUtils::FileUtils::RenamePathToPath(source, destination)) return true;
  ruskLog()->error("", "Failed to rename file %s to %s with error code %lu.", source.c_str(), destination.c_str(),
                   static_cast<unsigned long>(err));
  setErrorFromPlatformCode(err, destination);
  return false;
}

bool DownloadGlobalData::unzipTemporaryDownloadedFile(const std::string& newName) {
  const std::string& folder = m_preferences.targetFolderPath;
  const std::string source =
      folder +
      (m_downloadState == RuskDownloadStates::COMPLETED ? m_preferences.fileName : m_preferences.temporaryFileName);
  const std::string destination = folder + (newName.empty() ? m_preferences.fileName : newName);
  std::uint64_t err = 0;
  if (ruskUtilities::isFilePresent(destination)) {
    ErrorStruct error;
    error.errorType = ErrorTypeValues::FILE_EXISTS;
    error.errorMessage = kUnzipTargetExists;
    setLastError(error);
    ruskUtilities::deleteFile(source.c_str(), err);
    return false;
  }
  // The download's own finished file, of whatever size the server sent.
  const auto compressed = os::readFile(source, std::numeric_limits<size_t>::max());
  std::string plain;
  const bool inflated = compressed && StringUtils::GunzipString(*compressed, plain);
  if (!inflated) {
    ruskLog()->error("", "Failed in Unzipping the gzipped http response");
    ruskUtilities::deleteFile(source.c_str(), err);
    return false;
  }
  ruskLog()->info("successfully unzipped the gzip response");
  // The source goes only once its contents are safe in the destination.
  if (!ruskUtilities::CreateFileWithContentAtPath(destination, plain)) {
    const int error = errno;
    ruskLog()->error("", "Failed to write the unzipped file %s", destination.c_str());
    setErrorFromPlatformCode(
        error == ENOSPC || error == EDQUOT ? ruskUtilities::kNotEnoughSpace : static_cast<std::uint64_t>(error),
        destination);
    return false;
  }
  ruskUtilities::deleteFile(source.c_str(), err);
  return true;
}

void DownloadGlobalData::cleanupFileDownload() {
  std::uint64_t err = 0;
  if (m_createdOutputFolder) {
    m_resumeFile.close();
    if (!ruskUtilities::deleteDirectory(m_preferences.targetFolderPath, err))
      ruskLog()->error("", "failed to clean up the created output directory - %s",
                       m_preferences.targetFolderPath.c_str());
    return;
  }
  ruskLog()->info("cleaning the output file");
  if (m_createdTemporaryFile && !ruskUtilities::deleteFile(temporaryFilePath().c_str(), err))
    ruskLog()->error("", "failed to delete the output file - %s", temporaryFilePath().c_str());
  m_resumeFile.close();
  if (!ruskUtilities::deleteFile(resumeFilePath().c_str(), err))
    ruskLog()->warn("", "[WARN] failed to delete the sorrel file");
}
