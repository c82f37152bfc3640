#pragma once

#include <string>

#include "ui/ActionReceiverClientInfo.h"

/// The status bar at the bottom of the main window.
class StatusBarData {
public:
  enum ImageType { none = 0, spinner = 1, pause = 2 };
  enum ActionType { ActionNone = 0, ActionPause = 1, ActionResume = 2, ActionText = 3 };

  StatusBarData() = default;
  /// Text that does not parse keeps the defaults; a missing element reads as "".
  explicit StatusBarData(const std::string& xml);

  std::string toXmlString() const;

  static ImageType getImageTypeFromString(const std::string& text);
  static ActionType getActionTypeFromString(const std::string& text);
  static std::string getStringOfImageType(ImageType type);
  static std::string getStringOfActionType(ActionType type);

  ImageType imageType = none;
  std::string message;
  std::string progress;  // as the panel gives it
  ActionType actionType = ActionNone;
  std::string actionText;  // the label of the action button
  ActionReceiverClientInfo receiver;
  std::string onActionMessage;  // sent to the receiver when the user clicks the action
  std::string context;          // returned with the action message
};
