#include "ui/AlertData.h"

#include <array>

#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "ui/EnumNames.h"

namespace {

constexpr std::array<EnumName<AlertData::ScrimType>, 7> kScrimTypes{{
    {AlertData::modal, "modal"},
    {AlertData::hide_modal, "hide_modal"},
    {AlertData::hide_no_network, "hide_no_network"},
    {AlertData::no_network, "no_network"},
    {AlertData::signin, "signin"},
    {AlertData::generic, "generic"},
    {AlertData::no_network_retryafter, "no_network_retryafter"},
}};

constexpr std::array<EnumName<AlertData::AlertIconType>, 2> kIconTypes{{
    {AlertData::warn, "warn"},
    {AlertData::panel, "panel"},
}};

}  // namespace

AlertData::AlertData(const std::string& xml) {
  const XmlReader record(xml);
  if (!record) return;
  ActionReceiverClientInfo = ::ActionReceiverClientInfo::readFrom(record);
  showIcon = isTrueText(record.text("/AlertData/showIcon"));
  iconType = getAlertIconTypeFromString(record.text("/AlertData/iconType"));
  record.read("/AlertData/titleText", titleText);
  record.read("/AlertData/alertText", alertText);
  isModal = isTrueText(record.text("/AlertData/isModal"));
  isAutoRetry = isTrueText(record.text("/AlertData/isAutoRetry"));
  record.read("/AlertData/onActionMessage", onActionMessage);
  record.read("/AlertData/context", context);
  record.read("/AlertData/okText", okText);
  record.read("/AlertData/cancelText", cancelText);
  visibilityState = getScrimTypeFromString(record.text("/AlertData/visibilityState"));
}

std::string AlertData::toXmlString() const {
  return XmlBuilder("AlertData")
      .add("showIcon", trueOrFalse(showIcon))
      .add("iconType", getStringOfAlertIconType(iconType))
      .add("titleText", titleText)
      .add("alertText", alertText)
      .add("isModal", trueOrFalse(isModal))
      .add("isAutoRetry", trueOrFalse(isAutoRetry))
      .add("onActionMessage", onActionMessage)
      .add("context", context)
      .add("okText", okText)
      .add("cancelText", cancelText)
      .add("visibilityState", getStringOfScrimType(visibilityState))
      .add(ActionReceiverClientInfo.toXml())
      .str();
}

// Every word but these six, "no_network" and "" included, reads as the default no_network.
AlertData::ScrimType AlertData::getScrimTypeFromString(const std::string& text) {
  return enumFromName<ScrimType>(kScrimTypes, text, no_network);
}

std::string AlertData::getStringOfScrimType(ScrimType type) {
  return nameOfEnum<ScrimType>(kScrimTypes, type, "no_network");
}

AlertData::AlertIconType AlertData::getAlertIconTypeFromString(const std::string& text) {
  return text == "warn" ? warn : panel;
}

std::string AlertData::getStringOfAlertIconType(AlertIconType type) {
  return nameOfEnum<AlertIconType>(kIconTypes, type, "panel");
}
