#pragma once

#include <memory>

#include "download/engine/ErrorStruct.h"
#include "download/engine/ProxyManager.h"

class RuskPreference;

/// What every HTTP request of one download shares: the proxy settings in force and the download's preferences.
/// Owned by the download state; `init`, `openHTTPConnection` and `close` run on the client's thread while no
/// request is being made.
class RuskGlobalSessionsContainer {
public:
  bool init(RuskPreference* preferences, ErrorStruct& error);
  /// Takes a fresh reading of the proxy settings for the requests that follow.
  bool openHTTPConnection();
  ProxyManager* getProxyManager() { return m_proxyManager.get(); }
  RuskPreference* getPreferences() { return m_preferences; }
  bool close();

private:
  std::unique_ptr<ProxyManager> m_proxyManager;
  RuskPreference* m_preferences = nullptr;
};
