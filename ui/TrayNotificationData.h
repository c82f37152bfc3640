#pragma once

#include <string>

#include "ui/ActionReceiverClientInfo.h"

/// One operating-system notification, and what a click on it sends.
class TrayNotificationData {
public:
  enum NotificationIconType { info = 0, warning = 1, error = 2, app = 3 };

  TrayNotificationData() = default;
  /// Text that does not parse keeps the defaults; a missing element reads as "".
  explicit TrayNotificationData(const std::string& xml);

  std::string toXmlString() const;

  static NotificationIconType getIconTypeFromString(const std::string& text);
  static std::string getStringOfIconType(NotificationIconType type);

  NotificationIconType iconType = info;
  std::string message;
  std::string title;
  std::string notificationID;  // identifies the notification to the extension
  bool activityRequired = false;
  std::string onActionMessage;  // sent to the receiver when the user clicks the notification
  std::string context;          // returned with the action message
  ActionReceiverClientInfo receiver;
  bool contextHasLocalizationInfo = false;  // the context carries localisation keys
};
