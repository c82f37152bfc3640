#include "ui/StatusBarManager.h"

#include "platform/logging/Log.h"
#include "ui/ContainerUIClient.h"

namespace {
constexpr Log kLog{"StatusBarManager"};
}

bool StatusBarManager::showStatusBar(StatusBarData& data) {
  kLog.trace("showStatusBar...");
  return m_client->ContainerClient::showStatusBar(data);
}

bool StatusBarManager::hideStatusBar() {
  kLog.trace("hideStatusBar...");
  return m_client->ContainerClient::hideStatusBar();
}
