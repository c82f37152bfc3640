#include "download/packages/AssetGlobalData.h"

#include "download/packages/LoggerBridge.h"
#include "download/packages/PDMWorkflowState.h"
#include "platform/crypto/CryptUtils.h"
#include "platform/files/FileUtils.h"

namespace norvu::PackageDownloadManager {

namespace {

/// The weight of a state in a workflow type's percentage; the weights of each type add up to 100.
int stateWeight(std::int32_t workflowType, int state) {
  struct Weights {
    int manifest, validation, bits, actions;
  };
  static constexpr Weights kWeights[] = {
      {5, 5, 70, 20},  // a package from a manifest URL
      {0, 0, 100, 0},  // a single file
      {0, 5, 95, 0},   // a package from manifest text
      {0, 5, 95, 0},   // the same, extracted while it downloads
  };
  if (workflowType < 0 || workflowType > PDM_WORKFLOW_PACKAGE_OVERLAPPED) return 0;
  const Weights& weights = kWeights[workflowType];
  switch (state) {
    case DOWNLOAD_ASSET_MANIFEST: return weights.manifest;
    case DOWNLOAD_ASSET_VALIDATION: return weights.validation;
    case DOWNLOAD_ASSET_BITS: return weights.bits;
    case EXECUTE_ASSET_ACTIONS: return weights.actions;
    default: return 0;
  }
}

}  // namespace

AssetGlobalData::~AssetGlobalData() {
  // A package from a manifest URL works in a temporary folder of its own; the other types use the client's folders.
  if (!m_temporaryFolder.empty()) {
    TamselUtils::FileUtils::DeleteDirectoryAtPath(m_temporaryFolder, true, false, nullptr, false, true);
  }
}

int AssetGlobalData::initialize(const PDMInputStruct& input) {
  if (!validateAssetInfo(input.assetInfo)) return -10;
  m_assetInfo = input.assetInfo;
  m_preferences = input.preferences;
  m_isDataInitialized = true;
  return 0;
}

bool AssetGlobalData::validateAssetInfo(const PDMAssetInfo& info) {
  const bool fromText =
      info.workflowType == PDM_WORKFLOW_PACKAGE_DATA || info.workflowType == PDM_WORKFLOW_PACKAGE_OVERLAPPED;
  if (info.initiatorURL.empty() && !fromText) {
    pdmLog().error(kPDMModule, "Failed to Init PDM instance as the initiator URL is empty");
    return false;
  }
  if (info.operationLocation.empty()) {
    pdmLog().error(kPDMModule, "Failed to Init PDM instance as the operation URL is empty");
    return false;
  }
  if (fromText && info.initiatorData.empty()) {
    pdmLog().error(kPDMModule, "Failed to Init PDM instance as the initiator data is empty");
    return false;
  }
  return true;
}

void AssetGlobalData::getFileNameFromURL(const std::string& url, std::string& name) const {
  const std::size_t slash = url.rfind('/');
  name = slash == std::string::npos ? url : url.substr(slash + 1);
}

bool AssetGlobalData::validateAssetSignature(bool honourSwitch) {
  if (honourSwitch && !m_assetInfo.validateSignature) return true;
  std::string chain;
  // True means that no chain was found.
  if (TamselUtils::CryptUtils::GetFileDSCANameChain(m_assetLocalPath, chain)) return false;
  if (TamselUtils::CryptUtils::VerifyNorvuChainCertificate(chain)) return true;
  pdmLog().error("validateAssetSignature", "Grindle Helper: Process certificate didnt match to Norvu certificate!");
  return false;
}

void AssetGlobalData::updateProgressForState(int state, int percent, bool stateComplete) {
  const int progress = stateComplete ? 100 : percent;
  const int contribution = progress * stateWeight(m_assetInfo.workflowType, state) / 100;
  const int candidate = m_progressBase + contribution;
  if (candidate > m_progress.percentage) {
    {
      const std::lock_guard lock(m_recordsMutex);
      m_progress.percentage = candidate;
    }
    callIntercept(PDM_INTERCEPT_PROGRESS);
  }
  if (stateComplete) m_progressBase += contribution;
}

void AssetGlobalData::callIntercept(PDMInterceptType type) {
  IPDMIntercept* intercept = m_assetInfo.intercept;
  if (!intercept) return;
  switch (type) {
    case PDM_INTERCEPT_ERROR: intercept->execute(type, &m_error, sizeof m_error); break;
    case PDM_INTERCEPT_PROGRESS: intercept->execute(type, &m_progress, sizeof m_progress); break;
    default: break;
  }
}

void AssetGlobalData::updateExtractionProgress(std::uint64_t bytes) {
  const std::lock_guard lock(m_recordsMutex);
  m_progress.extractedSize = bytes;
}

void AssetGlobalData::setProgressTotalSize(std::uint64_t size) {
  const std::lock_guard lock(m_recordsMutex);
  m_progress.totalSize = size;
}

void AssetGlobalData::setProgressState(std::uint32_t state) {
  const std::lock_guard lock(m_recordsMutex);
  m_progress.state = state;
}

void AssetGlobalData::setErrorRecord(const PDMErrorStruct& error) {
  const std::lock_guard lock(m_recordsMutex);
  m_error = error;
}

PDMProgressStruct AssetGlobalData::copyProgress() const {
  const std::lock_guard lock(m_recordsMutex);
  return m_progress;
}

PDMErrorStruct AssetGlobalData::copyError() const {
  const std::lock_guard lock(m_recordsMutex);
  return m_error;
}

}  // namespace norvu::PackageDownloadManager
