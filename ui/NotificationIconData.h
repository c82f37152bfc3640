#pragma once

/// A panel's notification icon.
// PENDING: the fields and the XML form
class NotificationIconData {
public:
  NotificationIconData() {}
};
