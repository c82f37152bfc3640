#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "download/engine/ErrorStruct.h"
#include "download/engine/IRuskIntercept.h"
#include "download/engine/RuskInputStruct.h"
#include "download/engine/RuskPrefStruct.h"
#include "download/engine/RuskProgressStruct.h"

class FileDownloadManager;

/// The public handle of one download; every operation is the manager's of the same name. Any thread may call it:
/// the manager serialises its state-changing operations, and the reading ones answer a snapshot.
class RuskFileDownloadHandle {
public:
  RuskFileDownloadHandle();
  ~RuskFileDownloadHandle();
  RuskFileDownloadHandle(const RuskFileDownloadHandle&) = delete;
  RuskFileDownloadHandle& operator=(const RuskFileDownloadHandle&) = delete;

  int initFileDownloader(const RuskInputStruct& request);
  int registerIntercept(InterceptType type, IRuskIntercept* intercept);
  int setPreference(const RuskPrefStruct& preferences);
  int setCookieFromURL(const std::string& url);
  int getFileSize(std::uint64_t& size, bool& rangesSupported);
  /// Without lock or checks; 0 when unknown.
  std::uint64_t getFileSize();
  int startDownload();
  int getDownloadProgress(RuskProgressStruct& progress);
  std::uint64_t getBytesDownloaded();
  int getLastError(ErrorStruct& error);
  int pauseDownload();
  int resumeDownload();
  int cancelDownload();
  int hibernateDownload();
  int closeDownloader();
  int deleteDownloadedFile();
  int saveDownloadedFileWithName(const std::string& name);
  int getDownloadUniqueIdentifier(std::string& out);

private:
  std::unique_ptr<FileDownloadManager> m_manager;
};
