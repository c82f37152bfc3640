#pragma once

#include <string>

#include "ui/ActionReceiverClientInfo.h"

/// One alert or error scrim: an overlay with a message, an optional icon and up to two buttons. The scrim queue
/// groups and orders alerts by their scrim type.
class AlertData {
public:
  enum ScrimType {
    modal = 0,
    hide_modal = 1,       // hide the queued alert with the same action message
    hide_no_network = 2,  // hide the group at the head of the queue
    no_network = 3,
    signin = 4,
    generic = 5,
    no_network_retryafter = 6,
  };
  enum AlertIconType { warn = 0, panel = 1 };

  AlertData() = default;
  /// Text that does not parse keeps the defaults; a missing element leaves its field alone.
  explicit AlertData(const std::string& xml);

  std::string toXmlString() const;

  static ScrimType getScrimTypeFromString(const std::string& text);
  static std::string getStringOfScrimType(ScrimType type);
  static AlertIconType getAlertIconTypeFromString(const std::string& text);
  static std::string getStringOfAlertIconType(AlertIconType type);

  ScrimType visibilityState = no_network;
  bool showIcon = false;
  AlertIconType iconType = panel;
  std::string titleText;
  std::string alertText;
  bool isModal = false;
  bool isAutoRetry = false;  // the continue-offline bar is not shown for it
  /// Sent to the receiver when the alert is accepted; with "Cancel" appended when it is cancelled.
  std::string onActionMessage;
  std::string context;  // sent with the action message
  std::string okText;
  std::string cancelText;
  ::ActionReceiverClientInfo ActionReceiverClientInfo;  // receives the action message
};
