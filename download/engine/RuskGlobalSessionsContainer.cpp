#include "download/engine/RuskGlobalSessionsContainer.h"

bool RuskGlobalSessionsContainer::init(RuskPreference* preferences, ErrorStruct& error) {
  if (!preferences) {
    error.errorType = -10;
    error.isResumable = true;
    error.errorMessage = "Input preference is null";
    return false;
  }
  m_preferences = preferences;
  m_proxyManager = std::make_unique<ProxyManager>();
  return true;
}

bool RuskGlobalSessionsContainer::openHTTPConnection() {
  m_proxyManager = std::make_unique<ProxyManager>();
  return true;
}

bool RuskGlobalSessionsContainer::close() {
  m_proxyManager.reset();
  return true;
}
