#pragma once

#include <map>
#include <memory>
#include <string>

#include "download/packages/AssetDownloadManager.h"

namespace norvu::PackageDownloadManager {

/// The public face of a package workflow; each operation is its manager's. Destroying the handle closes the
/// workflow and waits for its thread: at most one step plus the state in progress.
class AssetDownloadHandle {
public:
  AssetDownloadHandle() : m_manager(std::make_unique<AssetDownloadManager>()) {}

  int initialize(const PDMInputStruct& input) { return m_manager->initialize(input); }
  int startWorkflow() { return m_manager->startWorkflow(); }
  int pauseWorkflow() { return m_manager->pauseWorkflow(); }
  int resumeWorkflow() { return m_manager->resumeWorkflow(); }
  int closeWorkflow() { return m_manager->closeWorkflow(); }
  int setDownloadPreference(const RuskPrefStruct& preferences) { return m_manager->setDownloadPreference(preferences); }
  int getCurrentProgress(PDMProgressStruct& progress) const { return m_manager->getCurrentProgress(progress); }
  int getCurrentError(PDMErrorStruct& error) const { return m_manager->getCurrentError(error); }
  void getExtractedFileList(std::map<std::string, bool>& files) const { m_manager->getExtractedFileList(files); }

private:
  std::unique_ptr<AssetDownloadManager> m_manager;
};

}  // namespace norvu::PackageDownloadManager
