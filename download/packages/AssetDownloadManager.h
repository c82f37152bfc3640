#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "download/packages/AssetGlobalData.h"
#include "download/packages/FileDownloader.h"
#include "download/packages/FileExtractManager.h"
#include "download/packages/PDMWorkflowGenerator.h"
#include "download/packages/StateExecutor.h"
#include "platform/threads/NativeCriticalSection.h"
#include "platform/threads/NativeThread.h"

namespace norvu::PackageDownloadManager {

/// Runs one package workflow on a thread of its own, one state per 100 ms step, while the client polls it.
///
/// The manager lock guards the input, the state word, the executor, the downloader and the extraction manager. The
/// manager thread holds it for the whole of one state and lets go only around its sleep, so the client's pause,
/// resume and close always act between two states; a close first ends a download's wait on the server, which a state
/// may hold the lock through. The getters take only the records' lock. The lock is not recursive: nothing called with
/// it held takes it again. The thread is started by `startWorkflow` and joined by the destructor.
class AssetDownloadManager : public AssetGlobalData {
public:
  enum PDMClientAction : int { CLIENT_ACTION_PAUSE = 0, CLIENT_ACTION_RESUME = 1, CLIENT_ACTION_CANCEL = 2 };

  static constexpr int kNotInitialised = -40;
  static constexpr int kAlreadyRunning = 30;

  AssetDownloadManager();
  ~AssetDownloadManager() override;

  int initialize(const PDMInputStruct& input);
  int startWorkflow();
  int pauseWorkflow();
  int resumeWorkflow();
  int closeWorkflow();
  int setDownloadPreference(const RuskPrefStruct& preferences);
  int getCurrentProgress(PDMProgressStruct& progress) const;
  int getCurrentError(PDMErrorStruct& error) const;
  void getExtractedFileList(std::map<std::string, bool>& files) const;

  // For the states, on the manager thread with the manager lock held.
  AssetGlobalData* getAssetGlobalData() { return this; }
  StateExecutor* getStateExecutor() { return &m_executor; }
  FileDownloader& getFileDownloader() { return m_fileDownloader; }
  FileExtractManager& getFileExtractManager() { return *m_extractManager; }
  void handleDownloadError();
  void setPDMInErrorState(const PDMErrorStruct& error, bool addExtendedCode);
  void doCompleteWorkForWorkflow() {}
  void pauseStateForWorkflow(int state);
  void resumeStateForWorkflow(int state);
  void cancelStateForWorkflow(int state);
  void resetDownloader();
  void resetExtractor();
  bool runThisThread();

  std::uint32_t getStateWord() const { return m_state; }

private:
  void setState(std::uint32_t state);
  void setMetaDataForTheWorkflow();
  void handleClientAction(PDMClientAction action);
  void ManagerThreadProc();

  PDMWorkflowGenerator m_generator;
  TamselUtils::NativeThread m_thread;
  StateExecutor m_executor{&m_generator};
  FileDownloader m_fileDownloader;
  std::unique_ptr<FileExtractManager> m_extractManager;
  std::atomic<std::uint32_t> m_state{PDM_IDLE};
  mutable TamselUtils::NativeCriticalSection m_lock;
  /// A close waits for the lock: the state that holds it records no error.
  std::atomic<bool> m_closing{false};
};

}  // namespace norvu::PackageDownloadManager
