#include "ui/HeaderBarData.h"

#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "ui/EnumNames.h"

namespace {

int headerBarStateFromText(const std::string& text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '3') return text[0] - '0';
  return 0;
}

}  // namespace

HeaderBarData::HeaderBarData(const std::string& xml) {
  const XmlReader record(xml);
  if (!record) return;
  data = record.childTexts();
  progress = record.text("/HeaderBar/progress");
  showButton = isTrueText(record.text("/HeaderBar/showButton"));
  buttonText = record.text("/HeaderBar/buttonText");
  glowIcon = isTrueText(record.text("/HeaderBar/glowIcon"));
  color = StringUtils::NativeStringToInt(record.text("/HeaderBar/color"));
  headerBarState = headerBarStateFromText(record.text("/HeaderBar/headerBarState"));
}

std::string HeaderBarData::toXmlString() const {
  return XmlBuilder("HeaderBar")
      .addAll(data)
      .add("progress", progress)
      .add("showButton", trueOrFalse(showButton))
      .add("buttonText", buttonText)
      .add("glowIcon", trueOrFalse(glowIcon))
      .add("color", color)
      .add("headerBarState", headerBarState)
      .str();
}

const std::string& HeaderBarData::getData(const std::string& key) const {
  static const std::string kEmpty;
  const auto found = data.find(key);
  return found != data.end() ? found->second : kEmpty;
}

bool HeaderBarData::hasActionReceiver() const {
  return !getData("actionMessage").empty();
}
