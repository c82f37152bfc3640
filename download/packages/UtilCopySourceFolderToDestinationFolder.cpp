#include "download/packages/UtilCopySourceFolderToDestinationFolder.h"

#include <filesystem>
#include <system_error>

#include "download/packages/LoggerBridge.h"
#include "os/Clock.h"
#include "platform/files/FileUtils.h"

namespace norvu::PackageDownloadManager {

namespace {
constexpr int kCopyAttempts = 4;
constexpr auto kPauseBetweenAttempts = 100ms;
}  // namespace

bool UtilCopySourceFolderToDestinationFolder(std::string& source, std::string& destination, bool failIfExists) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(source, error)) return false;
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    if (fs::is_directory(destination, error)) {
      if (failIfExists) return false;
      TamselUtils::FileUtils::DeleteDirectoryAtPath(destination, true);
    }
    error.clear();
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error) return true;
    pdmLog().error("Action", "Failed to copy assests from:%s to:%s with error:%s", source.c_str(), destination.c_str(),
                   error.message().c_str());
    if (!os::Clock::sleep(kPauseBetweenAttempts)) break;
  }
  return false;
}

}  // namespace norvu::PackageDownloadManager
