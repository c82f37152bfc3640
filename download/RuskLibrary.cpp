#include "download/RuskLibrary.h"

#include <new>

#include "download/engine/ruskLogger.h"

void getHarlVersionString(std::string& out) {
  out = kHarlVersion;
}

int createRuskLibRef(RuskLibraryStruct*& ref) {
  const auto log = ruskLog();
  log->info("*******************start of Download****************");
  log->info("Harl Version is %s", kHarlVersion);
  if (ref) {
    log->info("lib ref already initialized");
    return RUSK_ALREADY_EXISTS;
  }
  ref = new RuskLibraryStruct;  // owned by the client until closeRuskLibRef
  ref->initLibrary();
  return RUSK_SUCCESS;
}

int createFileDownloader(RuskLibraryStruct*& ref, RuskFileDownloadHandle*& out) {
  if (!ref) {
    ruskLog()->error("", "createFileDownloader: invalid param");
    return RUSK_INVALID_PARAMETER;
  }
  if (out) return RUSK_ALREADY_EXISTS;
  out = new (std::nothrow) RuskFileDownloadHandle;  // owned by the client until closeFileDownloader
  if (!out) {
    ruskLog()->error("", "failed to create file downloader");
    return RUSK_CREATION_FAILED;
  }
  return RUSK_SUCCESS;
}

int closeFileDownloader(RuskFileDownloadHandle*& handle) {
  if (!handle) {
    ruskLog()->error("", "closeFileDownloader: invalid param");
    return RUSK_INVALID_PARAMETER;
  }
  const int result = handle->closeDownloader();
  std::unique_ptr<RuskFileDownloadHandle>{handle}.reset();
  handle = nullptr;
  return result;
}

int closeRuskLibRef(RuskLibraryStruct*& ref) {
  ruskLog()->info("*******************End****************\n\n");
  ruskLogger::closeLogger();
  if (!ref) return RUSK_INVALID_PARAMETER;
  ref->closeLibrary();
  std::unique_ptr<RuskLibraryStruct>{ref}.reset();
  ref = nullptr;
  return RUSK_SUCCESS;
}
