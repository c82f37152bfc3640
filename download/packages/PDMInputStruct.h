#pragma once

#include "download/engine/RuskPrefStruct.h"
#include "download/packages/PDMAssetInfo.h"

namespace norvu::PackageDownloadManager {

/// What a client hands to `initialize`.
struct PDMInputStruct {
  PDMAssetInfo assetInfo;
  /// For every download of the workflow; the proxy credentials also go to the downloader on each resume.
  RuskPrefStruct preferences;
};

}  // namespace norvu::PackageDownloadManager
