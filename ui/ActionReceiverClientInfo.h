#pragma once

#include <string>

class XmlBuilder;
class XmlNode;

/// The component that receives a UI record's action message when the user acts on the record.
struct ActionReceiverClientInfo {
  std::string id;  // its applet id, used as the target id
  std::string version;
  std::string instanceId;

  /// The three values, found at any depth of the record; a missing element reads as "".
  static ActionReceiverClientInfo readFrom(const XmlNode& record);
  /// `<ActionReceiverClientInfo>` with its three children, empty ones included.
  XmlBuilder toXml() const;

  bool operator==(const ActionReceiverClientInfo&) const = default;
};
