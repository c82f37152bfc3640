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
  setGProxyDict(currentProxies());
}

void ProxyManager::proxyHasChanged() {
  setGProxyDict(currentProxies());
}

ProxyManager::ProxyDictionary ProxyManager::gProxyDict() const {
  std::lock_guard lock(m_mutex);
  return m_dictionary;
}

void ProxyManager::setGProxyDict(ProxyDictionary dictionary) {
  std::lock_guard lock(m_mutex);
  m_dictionary = std::move(dictionary);
}
