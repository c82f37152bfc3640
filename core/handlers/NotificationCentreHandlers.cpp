#include "core/handlers/NotificationCentreHandlers.h"

#include "apps/HearthcoreCommonUtils.h"
#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr const char* kRefused = "-1";

}  // namespace

std::string SendMsgtoNotificationCenter(const MessageObject& message) {
  kLog.info("Inside: SendMsgtoNotificationCenter");
  if (norvu::Hearthcore::HearthcoreCommonUtils::isStarloomRunning()) {
    ApplicationContext::GetInstance()->sendAsyncMessageToContainerUI("SendToNotificationCenter", message.xmlData,
                                                                     false);
    return "";
  }
  const XmlReader request(message.xmlData);
  if (!request) {
    kLog.warn("SendMsgtoNotificationCenter - Input XML is not valid");
    return kRefused;
  }
  const std::string title = request.text("//data/title");
  if (title.empty()) {
    kLog.warn("notificationTitle field is missing. Ignoring request");
    return kRefused;
  }
  const std::string text = request.text("//data/message");
  if (text.empty()) {
    kLog.warn("notificationMsg field is missing. Ignoring request");
    return kRefused;
  }
  norvu::Hearthcore::HearthcoreCommonUtils::launchStarloom(
      {"--notificationTitle=" + title, "--notificationMsg=" + text}, false, {});
  return "";
}

std::string RemoveNotificationFromNotificationCenter(const MessageObject& message) {
  kLog.info("Inside: RemoveNotificationFromNotificationCenter");
  if (norvu::Hearthcore::HearthcoreCommonUtils::isStarloomRunning()) {
    ApplicationContext::GetInstance()->sendAsyncMessageToContainerUI("RemoveFromNotificationCenter", message.xmlData,
                                                                     false);
    return "";
  }
  const XmlReader request(message.xmlData);
  if (!request) {
    kLog.warn("RemoveNotificationFromNotificationCenter - Input XML is not valid");
    return kRefused;
  }
  // An empty id is passed on: the app takes it as it comes.
  const std::optional<std::string> id = request.find("//data/notificationId");
  if (!id) {
    kLog.warn("notificationId field is missing. Ignoring request");
    return kRefused;
  }
  norvu::Hearthcore::HearthcoreCommonUtils::launchStarloom({"--notificationIdToRemove=" + *id}, false, {});
  return "";
}
