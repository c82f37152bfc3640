#include "download/RuskFileDownloadHandle.h"

#include "download/engine/RuskStatus.h"

// PENDING: the file download manager; until it exists every operation answers as a handle that was never
// initialised.
class FileDownloadManager {};

RuskFileDownloadHandle::RuskFileDownloadHandle() : m_manager(std::make_unique<FileDownloadManager>()) {}
RuskFileDownloadHandle::~RuskFileDownloadHandle() = default;

int RuskFileDownloadHandle::initFileDownloader(const RuskInputStruct&) {
  return RUSK_CREATION_FAILED;
}
int RuskFileDownloadHandle::registerIntercept(InterceptType, IRuskIntercept*) {
  return RUSK_SUCCESS;
}
int RuskFileDownloadHandle::setPreference(const RuskPrefStruct&) {
  return RUSK_NOT_INITIALIZED;
}
int RuskFileDownloadHandle::setCookieFromURL(const std::string&) {
  return RUSK_NOT_INITIALIZED;
}
int RuskFileDownloadHandle::getFileSize(std::uint64_t&, bool&) {
  return RUSK_NOT_INITIALIZED;
}
std::uint64_t RuskFileDownloadHandle::getFileSize() {
  return 0;
}
int RuskFileDownloadHandle::startDownload() {
  return RUSK_NOT_INITIALIZED;
}
int RuskFileDownloadHandle::getDownloadProgress(RuskProgressStruct&) {
  return RUSK_NOTHING_TO_DO;
}
std::uint64_t RuskFileDownloadHandle::getBytesDownloaded() {
  return 0;
}
int RuskFileDownloadHandle::getLastError(ErrorStruct&) {
  return RUSK_SUCCESS;
}
int RuskFileDownloadHandle::pauseDownload() {
  return RUSK_NOT_INITIALIZED;
}
int RuskFileDownloadHandle::resumeDownload() {
  return RUSK_NOT_INITIALIZED;
}
int RuskFileDownloadHandle::cancelDownload() {
  return RUSK_NOT_INITIALIZED;
}
int RuskFileDownloadHandle::hibernateDownload() {
  return RUSK_NOT_INITIALIZED;
}
int RuskFileDownloadHandle::closeDownloader() {
  return RUSK_SUCCESS;
}
int RuskFileDownloadHandle::deleteDownloadedFile() {
  return RUSK_SUCCESS;
}
int RuskFileDownloadHandle::saveDownloadedFileWithName(const std::string&) {
  return RUSK_WRONG_STATE;
}
int RuskFileDownloadHandle::getDownloadUniqueIdentifier(std::string&) {
  return RUSK_WRONG_STATE;
}
