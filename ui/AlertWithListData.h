#pragma once

#include <string>
#include <vector>

#include "ui/ActionReceiverClientInfo.h"

/// A dialog with a title, a heading, a picture, up to three buttons and a list of entries (a list of errors).
class AlertWithListData {
public:
  enum AlertType { float_ = 0, modal = 1, modal_noTitle = 2, modal_noTitle_float = 3 };
  enum AlertWithListIconType { AppsError = 0, FontsError = 1, FilesError = 2, App = 4 };
  enum AlertTextIcon { none = 0, warning = 1 };

  /// One entry of the list.
  struct MessageDetails {
    std::string heading;
    std::string subHeading;
    std::string linkText;
    std::string context;
    std::string onActionMessage;
    AlertTextIcon iconType = none;
  };

  AlertWithListData() = default;
  /// Text that does not parse keeps the defaults; a missing element leaves its field alone.
  explicit AlertWithListData(const std::string& xml);

  std::string toXmlString() const;
  void addMessageDetails(const MessageDetails& entry) { messages.push_back(entry); }

  static AlertType getAlertTypeFromString(const std::string& text);
  static std::string getStringOfAlertType(AlertType type);
  static AlertWithListIconType getIconTypeFromString(const std::string& text);
  static std::string getStringOfIconType(AlertWithListIconType type);
  static AlertTextIcon getIconTextTypeFromString(const std::string& text);
  static std::string getStringOfIconTextType(AlertTextIcon type);

  AlertType type = modal;
  std::string title;
  std::string heading;
  std::string subHeading;
  std::string picture;
  AlertWithListIconType iconType = AppsError;
  std::string onActionMessage;
  std::string context;
  bool sendViaMainThread = false;
  std::string okText;
  std::string cancelText;
  std::string tertiatyButtonText;  // the third button; the element is spelt so
  std::string linkText;
  ::ActionReceiverClientInfo ActionReceiverClientInfo;  // receives the action message
  std::vector<MessageDetails> messages;
};
