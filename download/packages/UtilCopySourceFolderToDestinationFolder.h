#pragma once

#include <string>

namespace norvu::PackageDownloadManager {

/// Copies the folder `source` to the path `destination`, which becomes the copy: an existing folder there is
/// removed first, or with `failIfExists` makes the copy fail. A failing copy is tried four times, 100 ms apart.
bool UtilCopySourceFolderToDestinationFolder(std::string& source, std::string& destination, bool failIfExists);

}  // namespace norvu::PackageDownloadManager
