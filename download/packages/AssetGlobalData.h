#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "download/engine/RuskPrefStruct.h"
#include "download/packages/AssetBase.h"
#include "download/packages/AssetFactory.h"
#include "download/packages/IPDMIntercept.h"
#include "download/packages/PDMErrorStruct.h"
#include "download/packages/PDMInputStruct.h"
#include "download/packages/PDMProgressStruct.h"
#include "download/packages/ValidatorBase.h"
#include "download/packages/ValidatorFactory.h"

namespace norvu::PackageDownloadManager {

/// The shared data of one package workflow: the client's input, what the states derive from it and from the
/// manifest, the records the client polls, the asset and its validator.
///
/// Every member is read and written with the manager lock held. The progress and error records are in addition
/// written only through the operations below, which hold the records' lock while they write, so that the client's
/// getters can copy them under that lock alone without waiting for a running state.
class AssetGlobalData {
public:
  AssetGlobalData() = default;
  virtual ~AssetGlobalData();
  AssetGlobalData(const AssetGlobalData&) = delete;
  AssetGlobalData& operator=(const AssetGlobalData&) = delete;

  /// -10, changing nothing, for an input that fails the checks.
  int initialize(const PDMInputStruct& input);
  bool validateAssetInfo(const PDMAssetInfo& info);
  bool validateDownloadPreference(const RuskPrefStruct&) { return true; }
  bool IsDataInitialized() const { return m_isDataInitialized; }
  void getFileNameFromURL(const std::string& url, std::string& name) const;
  /// Whether the downloaded file is signed by the maker; with `honourSwitch`, true unchecked when the input says so.
  bool validateAssetSignature(bool honourSwitch);
  /// Weighs a state's percentage into the workflow's, which never falls.
  void updateProgressForState(int state, int percent, bool stateComplete);
  void callIntercept(PDMInterceptType type);
  void updateExtractionProgress(std::uint64_t bytes);

  // Writers of the polled records.
  void setProgressTotalSize(std::uint64_t size);
  void setProgressState(std::uint32_t state);
  void setErrorRecord(const PDMErrorStruct& error);
  // Copies for the client.
  PDMProgressStruct copyProgress() const;
  PDMErrorStruct copyError() const;

  std::int32_t m_progressBase = 0;
  bool m_isDataInitialized = false;
  PDMProgressStruct m_progress;
  std::int32_t m_extendedErrorCode = 0;
  PDMErrorStruct m_error;
  PDMAssetInfo m_assetInfo;
  RuskPrefStruct m_preferences;
  std::string m_baseURL;
  std::string m_operationLocation;
  std::string m_manifestURL;
  std::string m_manifestVersion;
  std::string m_manifestPath;
  std::string m_manifestData;
  std::string m_validationURL;
  std::string m_validationPath;
  std::string m_assetURL;
  std::string m_assetHeadCallURL;
  std::string m_assetFileName;
  std::string m_assetLocalPath;
  AssetFactory m_assetFactory;
  ValidatorFactory m_validatorFactory;
  std::unique_ptr<ValidatorBase> m_validator;
  std::unique_ptr<AssetBase> m_asset;
  /// Type 3: the existing-bits check found the whole asset on disk, so the download is skipped and the extraction
  /// reads the file as it is.
  bool m_assetAlreadyOnDisk = false;
  /// The temporary working folder that a package from a manifest URL made; only this folder is removed with the
  /// workflow, whatever type a later input names, and a rerun works in it again.
  std::string m_temporaryFolder;

private:
  mutable std::mutex m_recordsMutex;  // held by the writers of m_progress and m_error, and by their copies
};

}  // namespace norvu::PackageDownloadManager
