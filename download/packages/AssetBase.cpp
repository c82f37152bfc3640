#include "download/packages/AssetBase.h"

#include "download/packages/LoggerBridge.h"
#include "os/Settings.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlReader.h"

namespace norvu::PackageDownloadManager {

namespace {
constexpr const char* kComponent = "Asset";
}  // namespace

AssetBase::~AssetBase() {
  clearActionData();
}

std::string AssetBase::secureAssetURL(const std::string& url) {
  static constexpr std::string_view kPlain = "http://";
  std::string secure = url;
  if (secure.size() >= kPlain.size() && StringUtils::ToLower(secure.substr(0, kPlain.size())) == kPlain) {
    secure.replace(0, kPlain.size(), "https://");
  }
  const auto settings = os::settings();
  const std::size_t hostStart = secure.find("://");
  if (hostStart == std::string::npos || settings->productionContentHost.empty()) return secure;
  const std::size_t from = hostStart + 3;
  const std::size_t to = secure.find_first_of(":/?#", from);
  const std::size_t length = (to == std::string::npos ? secure.size() : to) - from;
  if (StringUtils::ToLower(secure.substr(from, length)) == StringUtils::ToLower(settings->productionContentHost)) {
    secure.replace(from, length, settings->secureProductionContentHost);
  }
  return secure;
}

bool AssetBase::initialize(const std::string& assetXml) {
  const XmlReader asset(assetXml);
  if (!asset) {
    pdmLog().warn(kComponent, "Could not initialize the asset xml.");
    return false;
  }
  if (const auto relative = asset.find("//asset/validation_data_rel_url")) {
    m_validationDataPath = m_cdnPath + *relative;
  } else if (const auto absolute = asset.find("//asset/validation_data")) {
    m_validationDataPath = *absolute;
  } else {
    pdmLog().warn(kComponent, "Neither relative nor absolute Validation data not found for asset.");
    return false;
  }
  if (const auto relative = asset.find("//asset/asset_rel_path")) {
    m_assetPath = m_cdnPath + *relative;
  } else if (const auto absolute = asset.find("//asset/asset_path")) {
    m_assetPath = secureAssetURL(*absolute);
  } else {
    pdmLog().warn(kComponent, "Neither relative nor absolute Asset path not found for asset.");
    return false;
  }
  const auto sequence = asset.find("//asset/sequence_no");
  if (!sequence) {
    pdmLog().warn(kComponent, "Sequence number is not found or is invalid");
    return false;
  }
  m_sequenceNumber = static_cast<std::uint32_t>(StringUtils::UTF8ToLong(*sequence));
  if (m_sequenceNumber == 0) {
    pdmLog().warn(kComponent, "Sequence number (%s) is invalid", sequence->c_str());
    return false;
  }
  const auto size = asset.find("//asset/asset_size");
  if (!size) {
    pdmLog().warn(kComponent, "Asset size not specified for asset");
    return false;
  }
  m_assetSize = StringUtils::UTF8ToLong(*size);
  if (m_assetSize == 0) {
    pdmLog().warn(kComponent, "Specified asset size (%s) is invalid", size->c_str());
    return false;
  }
  for (const XmlNode& element : asset.nodes("//asset/actions/action")) {
    std::unique_ptr<ActionBase> action = m_actionFactory.create(element.xml());
    if (!action) {
      pdmLog().warn(kComponent, "Actions specified for asset are invalid");
      clearActionData();
      return false;
    }
    const std::uint32_t number = action->getSequenceNumber();
    m_actions[number] = std::move(action);
  }
  return true;
}

void AssetBase::setAssetRequiredPaths(const std::string& localPath, const std::string& destinationPath) {
  m_assetLocalPath = localPath;
  m_destinationPath = destinationPath;
}

void AssetBase::clearActionData() {
  m_actions.clear();
  m_actionCursor = m_actions.end();
  m_actionsRunning = false;
}

int AssetBase::executeActions(ActionType& type, long& exitCode) {
  if (!m_actionsRunning) {
    m_actionCursor = m_actions.begin();
    m_actionsRunning = true;
  }
  while (m_actionCursor != m_actions.end()) {
    ActionBase& action = *m_actionCursor->second;
    const int result = action.execute(this);
    type = action.getActionType();
    switch (result) {
      case ActionBase::kNotFinished: return kActionsNotFinished;
      case ActionBase::kFailed:
        exitCode = action.getExitCode();
        m_actionsRunning = false;
        return kActionsFailed;
      case ActionBase::kDone: exitCode = action.getExitCode(); break;
      default: break;
    }
    ++m_actionCursor;
  }
  return kActionsDone;
}

}  // namespace norvu::PackageDownloadManager
