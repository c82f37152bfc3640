#include "ui/DockData.h"

#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "ui/EnumNames.h"

DockData::DockData(const std::string& xml) {
  const XmlReader record(xml);
  if (!record) return;
  showCount = isTrueText(record.text("/Dock/showCount"));
  count = StringUtils::NativeStringToInt(record.text("/Dock/count"));
}

std::string DockData::toXmlString() const {
  return XmlBuilder("Dock").add("showCount", trueOrFalse(showCount)).add("count", count).str();
}
