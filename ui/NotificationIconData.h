#pragma once

#include <string>

/// The state of the application's status icon: a sync state and an optional count.
class NotificationIconData {
public:
  /// The value is the icon's priority: the smaller wins. normal means that there is nothing to show.
  enum NotificationIconType { sync = 0, syncerror = 1, badge = 2, syncpaused = 3, offline = 4, normal = 5 };

  NotificationIconData() = default;
  /// Text that does not parse keeps the defaults; a missing element reads as "".
  explicit NotificationIconData(const std::string& xml);

  std::string toXmlString() const;

  static NotificationIconType getIconTypeFromString(const std::string& text);
  static std::string getStringOfIconType(NotificationIconType type);

  NotificationIconType iconType = normal;
  bool showCount = false;
  int count = 0;
};
