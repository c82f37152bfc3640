#include "download/RuskFileDownloadHandle.h"

#include "download/engine/FileDownloadManager.h"

RuskFileDownloadHandle::RuskFileDownloadHandle() : m_manager(std::make_unique<FileDownloadManager>()) {}
RuskFileDownloadHandle::~RuskFileDownloadHandle() = default;

int RuskFileDownloadHandle::initFileDownloader(const RuskInputStruct& request) {
  return m_manager->initFileDownloader(request);
}

int RuskFileDownloadHandle::registerIntercept(InterceptType type, IRuskIntercept* intercept) {
  return m_manager->registerIntercept(type, intercept);
}

int RuskFileDownloadHandle::setPreference(const RuskPrefStruct& preferences) {
  return m_manager->setPreference(preferences);
}

int RuskFileDownloadHandle::setCookieFromURL(const std::string& url) {
  return m_manager->setCookieFromURL(url);
}

int RuskFileDownloadHandle::getFileSize(std::uint64_t& size, bool& rangesSupported) {
  return m_manager->getFileSize(size, rangesSupported);
}

std::uint64_t RuskFileDownloadHandle::getFileSize() {
  return m_manager->getFileSize();
}

int RuskFileDownloadHandle::startDownload() {
  return m_manager->startDownload();
}

int RuskFileDownloadHandle::getDownloadProgress(RuskProgressStruct& progress) {
  return m_manager->getDownloadProgress(progress);
}

std::uint64_t RuskFileDownloadHandle::getBytesDownloaded() {
  return m_manager->getBytesDownloaded();
}

int RuskFileDownloadHandle::getLastError(ErrorStruct& error) {
  return m_manager->getLastError(error);
}

int RuskFileDownloadHandle::pauseDownload() {
  return m_manager->pauseDownload();
}

int RuskFileDownloadHandle::resumeDownload() {
  return m_manager->resumeDownload();
}

int RuskFileDownloadHandle::cancelDownload() {
  return m_manager->cancelDownload();
}

int RuskFileDownloadHandle::hibernateDownload() {
  return m_manager->hibernateDownload();
}

int RuskFileDownloadHandle::closeDownloader() {
  return m_manager->closeDownloader();
}

int RuskFileDownloadHandle::deleteDownloadedFile() {
  return m_manager->deleteDownloadedFile();
}

int RuskFileDownloadHandle::saveDownloadedFileWithName(const std::string& name) {
  return m_manager->saveDownloadedFileWithName(name);
}

int RuskFileDownloadHandle::getDownloadUniqueIdentifier(std::string& out) {
  return m_manager->getDownloadUniqueIdentifier(out);
}
