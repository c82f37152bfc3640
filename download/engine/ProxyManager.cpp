#include "download/engine/ProxyManager.h"

namespace {

/// The system's proxies, or null when none is set.
ProxyManager::ProxyDictionary currentProxies() {
  auto proxies = os::systemHttpProxy();
  if (proxies.http.empty() && proxies.https.empty() && proxies.exceptions.empty()) return nullptr;
  return std::make_shared<const os::HttpProxySettings>(std::move(proxies));
}

}  // namespace

ProxyManager::ProxyManager() {
  obtainProxySettings();
}

void ProxyManager::obtainProxySettings() {
  const std::lock_guard lock(m_mutex);
  readLocked();
}

void ProxyManager::proxyHasChanged() {
  const std::lock_guard lock(m_mutex);
  readLocked();
}

ProxyManager::ProxyDictionary ProxyManager::gProxyDict() {
  const std::lock_guard lock(m_mutex);
  if (os::settings() != m_source) readLocked();
  return m_dictionary;
}

void ProxyManager::setGProxyDict(ProxyDictionary dictionary) {
  const std::lock_guard lock(m_mutex);
  m_dictionary = std::move(dictionary);
}

void ProxyManager::readLocked() {
  // The settings first: a reload between the two readings only makes the next use read again.
  m_source = os::settings();
  m_dictionary = currentProxies();
}
