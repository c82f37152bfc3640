#include "ui/NotificationIconData.h"

#include <array>

#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "ui/EnumNames.h"

namespace {

constexpr std::array<EnumName<NotificationIconData::NotificationIconType>, 5> kIconTypes{{
    {NotificationIconData::sync, "sync"},
    {NotificationIconData::syncerror, "syncerror"},
    {NotificationIconData::badge, "badge"},
    {NotificationIconData::syncpaused, "syncpaused"},
    {NotificationIconData::offline, "offline"},
}};

}  // namespace

NotificationIconData::NotificationIconData(const std::string& xml) {
  const XmlReader record(xml);
  if (!record) return;
  iconType = getIconTypeFromString(record.text("/NotificationIconData/iconType"));
  showCount = isTrueText(record.text("/NotificationIconData/showCount"));
  count = StringUtils::NativeStringToInt(record.text("/NotificationIconData/count"));
}

std::string NotificationIconData::toXmlString() const {
  return XmlBuilder("NotificationIconData")
      .add("iconType", getStringOfIconType(iconType))
      .add("showCount", trueOrFalse(showCount))
      .add("count", count)
      .str();
}

NotificationIconData::NotificationIconType NotificationIconData::getIconTypeFromString(const std::string& text) {
  return enumFromName<NotificationIconType>(kIconTypes, text, normal);
}

std::string NotificationIconData::getStringOfIconType(NotificationIconType type) {
  return nameOfEnum<NotificationIconType>(kIconTypes, type, "normal");
}
