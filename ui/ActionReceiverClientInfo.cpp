#include "ui/ActionReceiverClientInfo.h"

#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

ActionReceiverClientInfo ActionReceiverClientInfo::readFrom(const XmlNode& record) {
  return {record.text("//ActionReceiverClientInfo/id"), record.text("//ActionReceiverClientInfo/version"),
          record.text("//ActionReceiverClientInfo/instanceId")};
}

XmlBuilder ActionReceiverClientInfo::toXml() const {
  return XmlBuilder("ActionReceiverClientInfo").add("id", id).add("version", version).add("instanceId", instanceId);
}
