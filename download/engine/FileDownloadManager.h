#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "download/engine/DownloadGlobalData.h"
#include "download/engine/RuskThreadPool.h"
#include "download/engine/WorkerThread.h"

class RuskAnalyzer;

/// One file download: it cuts the file into segments and jobs, runs the serializer, the downloader threads and the
/// monitor thread, and carries out pause, resume, cancel, stop and close.
///
/// The client's operations marked "locked" take the manager lock for their whole length; the lock comes before the
/// thread pool's and a worker's. The monitor takes it only to pause or clean up, and then only by trying, so that a
/// client that holds it while it joins the monitor is never waited for. State, counts, snapshot and last error are
/// atomic or guarded by the download state.
class FileDownloadManager {
public:
  FileDownloadManager();
  ~FileDownloadManager();
  FileDownloadManager(const FileDownloadManager&) = delete;
  FileDownloadManager& operator=(const FileDownloadManager&) = delete;

  int initFileDownloader(const RuskInputStruct& request);  // locked
  int registerIntercept(InterceptType type, IRuskIntercept* intercept);
  int startDownload();   // locked
  int pauseDownload();   // locked
  int resumeDownload();  // locked from the ETag check
  int cancelDownload();  // locked
  int hibernateDownload() const { return m_initialised ? 0 : -4; }
  int closeDownloader();                                 // locked
  int deleteDownloadedFile();                            // locked
  int setPreference(const RuskPrefStruct& preferences);  // locked
  int setCookieFromURL(const std::string& url);
  int getFileSize(std::uint64_t& size, bool& rangesSupported);  // locked
  std::uint64_t getFileSize();
  std::uint64_t getBytesDownloaded() const { return m_data.getProgress().bytesDownloaded; }
  int getDownloadProgress(RuskProgressStruct& progress) const;
  int getLastError(ErrorStruct& error) const;
  int saveDownloadedFileWithName(const std::string& name);
  int getDownloadUniqueIdentifier(std::string& out);  // locked
  void sendProgressToClient();
  static double timeSince(std::chrono::system_clock::time_point since);

  RuskDownloadState state() const { return m_state; }
  DownloadGlobalData& downloadState() { return m_data; }

private:
  using Lock = std::unique_lock<std::mutex>;

  /// The manager lock for a cancel or close: a start that holds it while it waits on the server is ended first, and
  /// the server may be asked again once the stop is over.
  class StopLock {
  public:
    explicit StopLock(FileDownloadManager& manager);
    ~StopLock() { m_manager.allowServerQuestions(); }
    StopLock(const StopLock&) = delete;
    StopLock& operator=(const StopLock&) = delete;

  private:
    FileDownloadManager& m_manager;
    Lock m_lock;
  };
  /// With the lock held: the server may be asked again, unless a cancel or close waits for the lock.
  void allowServerQuestions();

  bool runThisThread();
  void closeThreadHandle();
  /// The stop of the threads and the output file. A stop of the monitor's own shows no state of its own: the
  /// download goes from running straight to its end.
  int stopDownloader(bool showStates = true);
  void _closeDownloader();
  bool fetchETAGValueFromServer(std::string& out);
  void setState(RuskDownloadState state);
  void setError(ErrorTypes type, const std::string& message);
  /// What a setting is refused with: -4 before initialisation, 20 while downloading (each with its error), else 0.
  int refusalOfASetting();

  int createJobsForFileOnServer();
  int createSingleJobForIndefiniteFileSizeDownload();
  int createJobsForFileOnLocalDisk();

  // The monitor.
  void threadProc();
  /// The manager lock for the monitor; false when a stop began meanwhile (the holder may be joining the monitor).
  bool lockForMonitor(Lock& lock);
  void completeDownload();
  void detectAndFixHarlErrors(bool& stop);
  void detectAndFixDeadConnections();
  void takeAdaptiveActionToOptimizeDownload(RuskAnalyzer& analyzer);
  void sendAnalyticsDataToHarlClient();
  bool checkForBitsSwapOnServer();
  /// The monitor's wait: it ends early when the monitor is stopped.
  static bool monitorSleep(std::chrono::milliseconds duration) { return os::Clock::sleep(duration); }
  void endWithError(const ErrorStruct& error, bool deleteFiles);

  std::jthread m_monitor;
  std::atomic<bool> m_initialised = false;
  std::mutex m_lock;
  std::atomic<std::int32_t> m_deadConnections = 0;
  std::atomic<std::uint64_t> m_evaluations = 0;
  std::uint64_t m_threadLimit = 0;  // the monitor's own: the threads of the running download
  DownloadGlobalData m_data;
  RuskThreadPool m_pool;
  std::unique_ptr<WorkerThread> m_serializer;
  std::chrono::system_clock::time_point m_startTime;
  std::atomic<RuskDownloadState> m_state = RuskDownloadStates::STOPPED;
  /// Cancels and closes that have stopped the server questions and wait for the lock: a start that takes the lock
  /// meanwhile asks nothing.
  std::atomic<int> m_stopsWaiting = 0;
  /// The last start ended because a cancel or close stopped it: that cancel still has its files to delete.
  bool m_startStopped = false;  // guarded by m_lock
};
