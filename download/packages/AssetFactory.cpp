#include "download/packages/AssetFactory.h"

#include <functional>
#include <utility>

#include "download/packages/BinaryAsset.h"
#include "download/packages/DMGAsset.h"
#include "download/packages/LoggerBridge.h"
#include "download/packages/ZIPAsset.h"
#include "platform/xml/XmlReader.h"

namespace norvu::PackageDownloadManager {

namespace {

using Maker = std::unique_ptr<AssetBase> (*)();

template <typename T>
std::unique_ptr<AssetBase> make() {
  return std::make_unique<T>();
}

constexpr std::pair<const char*, Maker> kAssetTypes[] = {
    {"BINARY", make<BinaryAsset>},
    {"ZIP", make<ZIPAsset>},
    {"DMG", make<DMGAsset>},
};

}  // namespace

std::unique_ptr<AssetBase> AssetFactory::create(const std::string& assetXml, const std::string& cdnPath) {
  const XmlReader element(assetXml);
  if (!element) return nullptr;
  const auto type = element.find("//asset/asset_type");
  if (!type) return nullptr;
  std::unique_ptr<AssetBase> asset;
  for (const auto& [name, maker] : kAssetTypes) {
    if (*type == name) asset = maker();
  }
  if (!asset) {
    pdmLog().error("AssetFactory", "The type %s does not correspond to any asset type", type->c_str());
    return nullptr;
  }
  asset->setCdnPath(cdnPath);
  if (!asset->initialize(assetXml)) {
    pdmLog().warn("AssetFactory", "The asset initialization failed");
    return nullptr;
  }
  return asset;
}

}  // namespace norvu::PackageDownloadManager
