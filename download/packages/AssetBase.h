#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "download/packages/ActionBase.h"
#include "download/packages/ActionFactory.h"

namespace norvu::PackageDownloadManager {

enum AssetType : int {
  ASSET_BINARY = 2,
  ASSET_DMG = 3,
  ASSET_ZIP = 4,
};

/// The one file a package manifest names: where it and its validation data lie, its size, and the actions to run on
/// it once downloaded. Made, read and run on the manager thread.
class AssetBase {
public:
  /// What `executeActions` answers.
  enum RunResult : int { kActionsDone = 0, kActionsNotFinished = 1, kActionsFailed = 2 };

  explicit AssetBase(AssetType type) : m_assetType(type) {}

  virtual std::uint32_t getSequenceNumber() const { return m_sequenceNumber; }
  virtual std::string getAssetPath() const { return m_assetPath; }
  virtual std::string getValidationDataPath() const { return m_validationDataPath; }
  /// Reads the asset element; true when every required part is present and valid.
  virtual bool initialize(const std::string& assetXml);
  virtual std::string getAssetLocalPath() const { return m_assetLocalPath; }
  /// The downloaded file, and where it is unpacked or copied to.
  virtual void setAssetRequiredPaths(const std::string& localPath, const std::string& destinationPath);
  virtual ~AssetBase();
  /// Runs the actions in sequence order from where the last run stopped; `type` is the last action's type.
  virtual int executeActions(ActionType& type, long& exitCode);

  std::int64_t getAssetSize() const { return m_assetSize; }
  AssetType getAssetType() const { return m_assetType; }
  const std::string& getDestinationPath() const { return m_destinationPath; }
  void setCdnPath(const std::string& cdnPath) { m_cdnPath = cdnPath; }
  void clearActionData();
  std::size_t getActionCount() const { return m_actions.size(); }

  /// An absolute asset URL as it is fetched: over https, and from the secure content host in place of the
  /// production one.
  static std::string secureAssetURL(const std::string& url);

protected:
  std::uint32_t m_sequenceNumber = 0;
  std::map<std::uint32_t, std::unique_ptr<ActionBase>> m_actions;
  std::map<std::uint32_t, std::unique_ptr<ActionBase>>::iterator m_actionCursor = m_actions.end();
  bool m_actionsRunning = false;
  AssetType m_assetType;
  std::string m_cdnPath;
  std::string m_assetPath;
  std::string m_validationDataPath;
  std::int64_t m_assetSize = 0;
  ActionFactory m_actionFactory;
  std::string m_assetLocalPath;
  std::string m_destinationPath;
};

}  // namespace norvu::PackageDownloadManager
