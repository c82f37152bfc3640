#pragma once

#include "download/packages/ActionBase.h"

namespace norvu::PackageDownloadManager {

/// Unpacks a compressed asset into its destination folder.
class ExtractAction : public ActionBase {
public:
  ExtractAction() : ActionBase(ACTION_EXTRACT) {}
  /// The asset's extraction result; a plain file cannot be extracted and fails.
  int execute(AssetBase* asset) override;
};

}  // namespace norvu::PackageDownloadManager
