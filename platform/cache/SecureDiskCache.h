#pragma once

#include <optional>
#include <string>

namespace TamselUtils {

/// One text on disk in three files beside `basePath`: "_data" as given, "_metadata" with a digest that only this
/// library can make, and "_cookie", which the digest does not cover. Data that was damaged or edited reads as
/// empty. Not encrypted. Used by one thread at a time; destroying it leaves the files.
class SecureDiskCache {
public:
  explicit SecureDiskCache(const std::string& basePath);
  /// `callerWord` binds the cache to something the caller knows: it reads back only under the same word.
  SecureDiskCache(const std::string& basePath, const std::string& callerWord);

  /// Replaces all three files. A failure shows as an empty read.
  void writeCacheFile(const std::string& data, const std::string& cookie);
  /// The data when its digest matches, else "".
  std::string readCacheFile();
  bool isCachedDataValid();
  /// Deletes the three files; false when any of them is still there.
  bool invalidateCacheFile();
  /// The cookie, valid data or not.
  std::string readCookie();
  std::string generateSecretHash(const std::string& data);

private:
  std::optional<std::string> validData();

  std::string m_dataPath;
  std::string m_metadataPath;
  std::string m_cookiePath;
  std::string m_callerWord;
};

}  // namespace TamselUtils
