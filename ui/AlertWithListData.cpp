#include "ui/AlertWithListData.h"

#include <array>

#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "ui/EnumNames.h"

namespace {

constexpr std::array<EnumName<AlertWithListData::AlertType>, 4> kAlertTypes{{
    {AlertWithListData::float_, "float"},
    {AlertWithListData::modal, "modal"},
    {AlertWithListData::modal_noTitle, "modal_noTitle"},
    {AlertWithListData::modal_noTitle_float, "modal_noTitle_float"},
}};

constexpr std::array<EnumName<AlertWithListData::AlertWithListIconType>, 4> kIconTypes{{
    {AlertWithListData::AppsError, "AppsError"},
    {AlertWithListData::FontsError, "FontsError"},
    {AlertWithListData::FilesError, "FilesError"},
    {AlertWithListData::App, "App"},
}};

constexpr std::array<EnumName<AlertWithListData::AlertTextIcon>, 2> kTextIcons{{
    {AlertWithListData::none, "none"},
    {AlertWithListData::warning, "warning"},
}};

AlertWithListData::MessageDetails readEntry(const XmlNode& node) {
  AlertWithListData::MessageDetails entry;
  const std::map<std::string, std::string> children = node.childTexts();
  const auto take = [&](const char* name, std::string& field) {
    if (const auto found = children.find(name); found != children.end()) field = found->second;
  };
  take("heading", entry.heading);
  take("subHeading", entry.subHeading);
  take("linkText", entry.linkText);
  take("context", entry.context);
  take("onActionMessage", entry.onActionMessage);
  if (const auto icon = children.find("iconType"); icon != children.end())
    entry.iconType = AlertWithListData::getIconTextTypeFromString(icon->second);
  return entry;
}

}  // namespace

AlertWithListData::AlertWithListData(const std::string& xml) {
  const XmlReader record(xml);
  if (!record) return;
  ActionReceiverClientInfo = ::ActionReceiverClientInfo::readFrom(record);
  record.read("/AlertWithList/heading", heading);
  record.read("/AlertWithList/title", title);
  record.read("/AlertWithList/subHeading", subHeading);
  record.read("/AlertWithList/picture", picture);
  record.read("/AlertWithList/linkText", linkText);
  iconType = getIconTypeFromString(record.text("/AlertWithList/iconType"));
  type = getAlertTypeFromString(record.text("/AlertWithList/type"));
  record.read("/AlertWithList/onActionMessage", onActionMessage);
  sendViaMainThread = isTrueText(record.text("/AlertWithList/sendViaMainThread"));
  for (const XmlNode& node : record.nodes("/AlertWithList/messages/message")) messages.push_back(readEntry(node));
  record.read("/AlertWithList/context", context);
  record.read("/AlertWithList/okText", okText);
  record.read("/AlertWithList/cancelText", cancelText);
  record.read("/AlertWithList/tertiatyButtonText", tertiatyButtonText);
}

std::string AlertWithListData::toXmlString() const {
  XmlBuilder list("messages");
  for (const MessageDetails& entry : messages) {
    list.add(XmlBuilder("message")
                 .add("heading", entry.heading)
                 .add("subHeading", entry.subHeading)
                 .add("linkText", entry.linkText)
                 .add("iconType", getStringOfIconTextType(entry.iconType))
                 .add("context", entry.context)
                 .add("onActionMessage", entry.onActionMessage));
  }
  return XmlBuilder("AlertWithList")
      .add("type", getStringOfAlertType(type))
      .add("title", title)
      .add("heading", heading)
      .add("subHeading", subHeading)
      .add("picture", picture)
      .add("linkText", linkText)
      .add("iconType", getStringOfIconType(iconType))
      .add("onActionMessage", onActionMessage)
      .add("sendViaMainThread", trueOrFalse(sendViaMainThread))
      .add("context", context)
      .add(ActionReceiverClientInfo.toXml())
      .add("okText", okText)
      .add("cancelText", cancelText)
      .add("tertiatyButtonText", tertiatyButtonText)
      .add(list)
      .str();
}

AlertWithListData::AlertType AlertWithListData::getAlertTypeFromString(const std::string& text) {
  return enumFromName<AlertType>(kAlertTypes, text, modal);
}

std::string AlertWithListData::getStringOfAlertType(AlertType value) {
  return nameOfEnum<AlertType>(kAlertTypes, value, "modal");
}

AlertWithListData::AlertWithListIconType AlertWithListData::getIconTypeFromString(const std::string& text) {
  return enumFromName<AlertWithListIconType>(kIconTypes, text, AppsError);
}

std::string AlertWithListData::getStringOfIconType(AlertWithListIconType value) {
  return nameOfEnum<AlertWithListIconType>(kIconTypes, value, "AppsError");
}

AlertWithListData::AlertTextIcon AlertWithListData::getIconTextTypeFromString(const std::string& text) {
  return text == "none" ? none : warning;
}

std::string AlertWithListData::getStringOfIconTextType(AlertTextIcon value) {
  return nameOfEnum<AlertTextIcon>(kTextIcons, value, "warning");
}
