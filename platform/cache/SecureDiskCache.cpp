#include "platform/cache/SecureDiskCache.h"

#include "os/Settings.h"
#include "platform/crypto/CryptUtils.h"
#include "platform/system/FileHelpers.h"

namespace TamselUtils {
namespace {

std::string beside(const std::string& basePath, const char* name) {
  return files::appendPath(basePath, name).value_or("");
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

SecureDiskCache::SecureDiskCache(const std::string& basePath) : SecureDiskCache(basePath, "") {}

SecureDiskCache::SecureDiskCache(const std::string& basePath, const std::string& callerWord)
    : m_dataPath(beside(basePath, "_data")),
      m_metadataPath(beside(basePath, "_metadata")),
      m_cookiePath(beside(basePath, "_cookie")),
      m_callerWord(callerWord) {}

void SecureDiskCache::writeCacheFile(const std::string& data, const std::string& cookie) {
  invalidateCacheFile();
  files::createFolders(folderOf(m_dataPath));
  // The digest goes first: a write that stops half-way leaves data that does not match it.
  if (files::writeText(m_metadataPath, generateSecretHash(data))) {
    files::writeText(m_dataPath, data);
    files::writeText(m_cookiePath, cookie);
  }
}

std::string SecureDiskCache::readCacheFile() {
  if (!isCachedDataValid()) return "";
  return files::loadText(m_dataPath).value_or("");
}

bool SecureDiskCache::isCachedDataValid() {
  if (!files::pathExists(m_dataPath) || !files::pathExists(m_metadataPath)) return false;
  const auto data = files::loadText(m_dataPath);
  const auto metadata = files::loadText(m_metadataPath);
  return data && metadata && *metadata == generateSecretHash(*data);
}

bool SecureDiskCache::invalidateCacheFile() {
  bool deleted = true;
  for (const std::string* path : {&m_dataPath, &m_metadataPath, &m_cookiePath}) {
    deleted = files::deleteFile(*path) && deleted;
  }
  return deleted;
}

std::string SecureDiskCache::readCookie() {
  return files::loadText(m_cookiePath).value_or("");
}

std::string SecureDiskCache::generateSecretHash(const std::string& data) {
  const auto current = os::settings();
  return CryptUtils::getSHA1Hash(current->cacheDigestPrefix + data + m_callerWord + current->cacheDigestSuffix);
}

}  // namespace TamselUtils
