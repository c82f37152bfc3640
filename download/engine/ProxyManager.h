#pragma once

#include <memory>
#include <mutex>

#include "os/HttpStream.h"

/// A current copy of the system's proxy settings. The HTTP layer takes it when it opens a stream, so a change
/// applies to the requests made after it. Any thread may read it.
class ProxyManager {
public:
  using ProxyDictionary = std::shared_ptr<const os::HttpProxySettings>;

  ProxyManager();
  ProxyManager(const ProxyManager&) = delete;
  ProxyManager& operator=(const ProxyManager&) = delete;

  void obtainProxySettings();
  /// Reads the settings again.
  void proxyHasChanged();
  /// Null when the system has no proxy settings.
  ProxyDictionary gProxyDict() const;
  void setGProxyDict(ProxyDictionary dictionary);

private:
  mutable std::mutex m_mutex;  // guards m_dictionary
  ProxyDictionary m_dictionary;
};
