#include "platform/cache/SecureDiskCache.h"

#include <optional>

#include "os/Settings.h"
#include "platform/crypto/CryptUtils.h"
#include "platform/files/FileUtils.h"

namespace TamselUtils {
namespace {

// The answers of web services kept here are a few hundred kilobytes; the digest is 40 characters.
constexpr std::size_t kDataLimit = std::size_t{64} << 20;
constexpr std::size_t kDigestLimit = 64;
constexpr std::size_t kCookieLimit = std::size_t{1} << 20;

std::string beside(std::string basePath, const char* name) {
  FileUtils::AppendPath(basePath, name);
  return basePath;
}

bool write(const std::string& path, const std::string& content) {
  return FileUtils::CreateFileWithContentAtPath(path, content, nullptr, true);
}

std::optional<std::string> load(const std::string& path, std::size_t limit) {
  std::string content;
  if (!FileUtils::LoadContentOfFileAtPath(path, content, limit)) return std::nullopt;
  return content;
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
  std::string folder = m_dataPath;
  if (FileUtils::GetParentDirectory(folder)) FileUtils::CreateDirectoryAtPathEx(folder, nullptr, false);
  // The digest goes first: a write that stops half-way leaves data that does not match it.
  if (write(m_metadataPath, generateSecretHash(data))) {
    write(m_dataPath, data);
    write(m_cookiePath, cookie);
  }
}

std::string SecureDiskCache::readCacheFile() {
  // The data returned is the data whose digest was checked, even when the file changes meanwhile.
  return validData().value_or("");
}

bool SecureDiskCache::isCachedDataValid() {
  return validData().has_value();
}

std::optional<std::string> SecureDiskCache::validData() {
  if (!FileUtils::PathExists(m_dataPath) || !FileUtils::PathExists(m_metadataPath)) return std::nullopt;
  const auto metadata = load(m_metadataPath, kDigestLimit);
  if (!metadata) return std::nullopt;
  auto data = load(m_dataPath, kDataLimit);
  if (!data || *metadata != generateSecretHash(*data)) return std::nullopt;
  return data;
}

bool SecureDiskCache::invalidateCacheFile() {
  bool deleted = true;
  for (const std::string* path : {&m_dataPath, &m_metadataPath, &m_cookiePath}) {
    deleted = FileUtils::DeleteFileAtPath(*path) && deleted;
  }
  return deleted;
}

std::string SecureDiskCache::readCookie() {
  return load(m_cookiePath, kCookieLimit).value_or("");
}

std::string SecureDiskCache::generateSecretHash(const std::string& data) {
  const auto current = os::settings();
  return CryptUtils::getSHA1Hash({current->cacheDigestPrefix, data, m_callerWord, current->cacheDigestSuffix});
}

}  // namespace TamselUtils
