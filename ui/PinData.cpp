#include "ui/PinData.h"

#include <array>

#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "ui/EnumNames.h"

namespace {

constexpr std::array<EnumName<PinData::PinType>, 2> kPinTypes{{
    {PinData::none, "none"},
    {PinData::error, "error"},
}};

}  // namespace

PinData::PinData(const std::string& xml) {
  const XmlReader record(xml);
  if (!record) return;
  type = getPinTypeFromString(record.text("/PinData/type"));
  index = StringUtils::NativeStringToInt(record.text("/PinData/index"));
}

std::string PinData::toXmlString() const {
  return XmlBuilder("PinData").add("type", getStringOfPinType(type)).add("index", index).str();
}

PinData::PinType PinData::getPinTypeFromString(const std::string& text) {
  return enumFromName<PinType>(kPinTypes, text, none);
}

std::string PinData::getStringOfPinType(PinType value) {
  return nameOfEnum<PinType>(kPinTypes, value, "none");
}
