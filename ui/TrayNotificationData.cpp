#include "ui/TrayNotificationData.h"

#include <array>

#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "ui/EnumNames.h"

namespace {

constexpr std::array<EnumName<TrayNotificationData::NotificationIconType>, 4> kIconTypes{{
    {TrayNotificationData::info, "info"},
    {TrayNotificationData::warning, "warning"},
    {TrayNotificationData::error, "error"},
    {TrayNotificationData::app, "app"},
}};

}  // namespace

TrayNotificationData::TrayNotificationData(const std::string& xml) {
  const XmlReader record(xml);
  if (!record) return;
  receiver = ActionReceiverClientInfo::readFrom(record);
  onActionMessage = record.text("/TrayNotificationData/onActionMessage");
  context = record.text("/TrayNotificationData/context");
  iconType = getIconTypeFromString(record.text("/TrayNotificationData/iconType"));
  message = record.text("/TrayNotificationData/message");
  title = record.text("/TrayNotificationData/title");
  notificationID = record.text("/TrayNotificationData/notificationID");
  // Senders spell this flag in any case; the localisation flag they always write in lower case.
  activityRequired = isTrueText(StringUtils::ToLower(record.text("/TrayNotificationData/activityRequired")));
  contextHasLocalizationInfo = isTrueText(record.text("/TrayNotificationData/contextHasLocalizationInfo"));
}

std::string TrayNotificationData::toXmlString() const {
  return XmlBuilder("TrayNotificationData")
      .add("iconType", getStringOfIconType(iconType))
      .add("title", title)
      .add("message", message)
      .add("notificationID", notificationID)
      .add("activityRequired", trueOrFalse(activityRequired))
      .add("onActionMessage", onActionMessage)
      .add("context", context)
      .add("contextHasLocalizationInfo", trueOrFalse(contextHasLocalizationInfo))
      .add(receiver.toXml())
      .str();
}

TrayNotificationData::NotificationIconType TrayNotificationData::getIconTypeFromString(const std::string& text) {
  return enumFromName<NotificationIconType>(kIconTypes, text, info);
}

std::string TrayNotificationData::getStringOfIconType(NotificationIconType type) {
  return nameOfEnum<NotificationIconType>(kIconTypes, type, "info");
}
