#pragma once

#include <string>

#include "download/PlatformLock.h"
#include "download/RuskLibrary.h"
#include "download/engine/ErrorStruct.h"
#include "download/engine/RuskInputStruct.h"

/// Two blocking calls over the download engine: a URL into a file, reporting percent done to a callback that may
/// cancel, and a small text document into a string. Each call uses an object of its own on the caller's thread;
/// the callback runs on that thread. All objects share one engine reference per process, made by
/// `initializeHarlClient` and released by `resetHarlClient`, which must run when no download is in progress.
class HarlHelper {
public:
  using ProgressCallback = bool (*)(int percent, const void* context);

  /// The answer of a transfer that failed or was cancelled.
  static constexpr int kTransferFailed = -999;

  HarlHelper() = default;
  ~HarlHelper();
  HarlHelper(const HarlHelper&) = delete;
  HarlHelper& operator=(const HarlHelper&) = delete;

  /// 0, or the engine's code for a handle that could not be made.
  int init(const RuskInputStruct& request);
  /// 0 only when the file has its final name.
  int downloadFileAtPath(const RuskInputStruct& request, ProgressCallback callback, const void* context);
  /// The request's folder and name are not used: the file goes to the temporary folder and is deleted after.
  int downloadTextFileInMemory(const RuskInputStruct& request, std::string& out);
  int downloadCompleteFile();
  void getHarlError(int& type, int& code) const;
  void closeDownloader();
  void logHarlError();
  void setPreference(const RuskPrefStruct&) {}

  static void initializeHarlClient();
  static void resetHarlClient();
  static int initDownloadLibRef();
  static void closeDownloadLibRef();

private:
  RuskInputStruct m_request;
  RuskFileDownloadHandle* m_handle = nullptr;
  ProgressCallback m_callback = nullptr;
  const void* m_context = nullptr;
  ErrorStruct m_lastError;

  static RuskLibraryStruct* _downloadLibRef;
  static PlatformLock m_nativeCritSec;
  static bool isLockInitializationRequired;
};
