#include "ui/TrayNotificationHandler.h"

#include "platform/logging/Log.h"
#include "ui/ContainerUIClient.h"

namespace {
constexpr Log kLog{"TrayNotificationHandler"};
}

bool TrayNotificationHandler::showTrayNotification(TrayNotificationData& data) {
  kLog.trace("showTrayNotification...");
  return m_client->showTrayNotification(data, false);
}
