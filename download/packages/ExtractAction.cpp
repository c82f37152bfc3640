#include "download/packages/ExtractAction.h"

#include "download/packages/CompressedAssetBase.h"

namespace norvu::PackageDownloadManager {

int ExtractAction::execute(AssetBase* asset) {
  auto* compressed = dynamic_cast<CompressedAssetBase*>(asset);
  if (!compressed) return kFailed;
  switch (compressed->extract()) {
    case CompressedAssetBase::kExtractFailed: return kFailed;
    case CompressedAssetBase::kExtractNotFinished: return kNotFinished;
    default: return kDone;
  }
}

}  // namespace norvu::PackageDownloadManager
