#include "ui/StatusBarData.h"

#include <array>

#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "ui/EnumNames.h"

namespace {

constexpr std::array<EnumName<StatusBarData::ImageType>, 3> kImageTypes{{
    {StatusBarData::none, "none"},
    {StatusBarData::spinner, "spinner"},
    {StatusBarData::pause, "pause"},
}};

constexpr std::array<EnumName<StatusBarData::ActionType>, 4> kActionTypes{{
    {StatusBarData::ActionNone, "none"},
    {StatusBarData::ActionPause, "pause"},
    {StatusBarData::ActionResume, "resume"},
    {StatusBarData::ActionText, "text"},
}};

// "text" is written but never read back: the container does not send it.
constexpr std::array<EnumName<StatusBarData::ActionType>, 2> kReadableActionTypes{{
    {StatusBarData::ActionPause, "pause"},
    {StatusBarData::ActionResume, "resume"},
}};

}  // namespace

StatusBarData::StatusBarData(const std::string& xml) {
  const XmlReader record(xml);
  if (!record) return;
  receiver = ActionReceiverClientInfo::readFrom(record);
  message = record.text("/StatusBar/message");
  progress = record.text("/StatusBar/progress");
  actionText = record.text("/StatusBar/actionText");
  imageType = getImageTypeFromString(record.text("/StatusBar/imageType"));
  actionType = getActionTypeFromString(record.text("/StatusBar/actionType"));
  onActionMessage = record.text("/StatusBar/onActionMessage");
  context = record.text("/StatusBar/context");
}

std::string StatusBarData::toXmlString() const {
  return XmlBuilder("StatusBar")
      .add("message", message)
      .add("progress", progress)
      .add("actionText", actionText)
      .add("imageType", getStringOfImageType(imageType))
      .add("actionType", getStringOfActionType(actionType))
      .add("onActionMessage", onActionMessage)
      .add("context", context)
      .add(receiver.toXml())
      .str();
}

StatusBarData::ImageType StatusBarData::getImageTypeFromString(const std::string& text) {
  return enumFromName<ImageType>(kImageTypes, text, none);
}

StatusBarData::ActionType StatusBarData::getActionTypeFromString(const std::string& text) {
  return enumFromName<ActionType>(kReadableActionTypes, text, ActionNone);
}

std::string StatusBarData::getStringOfImageType(ImageType type) {
  return nameOfEnum<ImageType>(kImageTypes, type, "none");
}

std::string StatusBarData::getStringOfActionType(ActionType type) {
  return nameOfEnum<ActionType>(kActionTypes, type, "none");
}
