#pragma once

#include <memory>
#include <mutex>

#include "os/HttpStream.h"
#include "os/Settings.h"

/// A current copy of the system's proxy settings, which follows their changes. The HTTP layer takes it when it
/// opens a stream, so a change applies to the requests made after it. Any thread may use it.
class ProxyManager {
public:
  using ProxyDictionary = std::shared_ptr<const os::HttpProxySettings>;

  ProxyManager();
  ProxyManager(const ProxyManager&) = delete;
  ProxyManager& operator=(const ProxyManager&) = delete;

  void obtainProxySettings();
  /// Reads the settings again.
  void proxyHasChanged();
  /// Null when the system has no proxy settings. A change of the settings since the last reading is read first.
  ProxyDictionary gProxyDict();
  /// Held until the settings change.
  void setGProxyDict(ProxyDictionary dictionary);

private:
  void readLocked();

  std::mutex m_mutex;  // guards the two fields below
  ProxyDictionary m_dictionary;
  /// The settings that were in force at the last reading: a reload of the settings replaces them, which is how a
  /// change shows here.
  std::shared_ptr<const os::Settings> m_source;
};
