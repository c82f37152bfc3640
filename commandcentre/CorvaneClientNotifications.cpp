#include <string>

#include "commandcentre/CmdCntrClient.h"
#include "commandcentre/CorvaneClient.h"
#include "core/ApplicationContext.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "ui/ContainerUIClient.h"
#include "ui/NotificationManagerClient.h"
#include "ui/TrayNotificationData.h"

// Tray notifications that sibling processes ask for, and the answers they get when the user acts on one. The record
// carries a context document that comes back with the user's action, so that no state is kept between the two.

namespace {

constexpr Log kLog{"CorvaneClient"};

constexpr const char* kNotificationAnswer = "sendNotificationResponse";
constexpr const char* kExternalNotificationAnswer = "sendExternalNotificationResponse";
constexpr const char* kReleaseNotesAnswer = "sendUpdateNotificationResponse";

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

const char* flag(bool on) {
  return on ? "1" : "0";
}

/// Whether a self-update has got past launching its UI, which keeps the file-sync process's notifications hidden.
bool selfUpdateShowsItsScreen() {
  return context().getSelfUpdateStateMachineObj()->getCurrentSelfUpdateState() > SU_LAUNCH_UI_STATE;
}

/// The answer's name for a notification type; "" for a type that is never answered.
std::string answerNameFor(const std::string& type) {
  if (type == "info") return "tidewell.app.ShowInfoNotificationResponse";
  if (type == "error") return "tidewell.app.ShowErrorNotificationResponse";
  return "";
}

}  // namespace

void CorvaneClient::showTrayNotification(TrayNotificationData& notification) {
  context().getUIClient()->fillClientInfo(notification.receiver);
  context().getNotificationManagerClient()->showTrayNotification(notification, true, false);
}

bool CorvaneClient::showNotification(bool isError, const MessageObject& message) {
  if (selfUpdateShowsItsScreen()) return true;
  TrayNotificationData notification;
  if (!fillNotificationData(isError, message.xmlData, notification)) return false;
  showTrayNotification(notification);
  return true;
}

bool CorvaneClient::fillNotificationData(bool isError, const std::string& requestXml, TrayNotificationData& data) {
  const XmlReader request(requestXml);
  if (!request) return false;
  const bool titleIsKey = request.text("/request/title/translatable") == "1";
  const bool messageIsKey = request.text("/request/message/translatable") == "1";
  const std::string titleLabel = request.text("/request/title/label");
  const std::string messageLabel = request.text("/request/message/label");

  data.iconType = isError ? TrayNotificationData::error : TrayNotificationData::info;
  data.title = titleIsKey ? request.text("/request/title/key") : titleLabel;
  data.message = messageIsKey ? request.text("/request/message/key") : messageLabel;

  XmlBuilder values("messageValues");
  for (const std::string& value : request.texts("/request/message/replacements/replacement")) {
    values.add("value", value);
  }
  data.context = XmlBuilder("notificationContext")
                     .add("translateTitle", flag(titleIsKey))
                     .add("titleLabel", titleLabel)
                     .add("translateMessage", flag(messageIsKey))
                     .add("messageLabel", messageLabel)
                     .add("requestid", request.text("/request/requestid"))
                     .add("requestContext", request.text("/request/context"))
                     .add("notificationType", isError ? "error" : "info")
                     .add(values)
                     .pretty();
  data.onActionMessage = kNotificationAnswer;
  return true;
}

bool CorvaneClient::fillExternalNotificationData(const MessageObject& message, TrayNotificationData& data) {
  const XmlReader request(message.xmlData);
  if (!request) return false;
  const std::string title = request.text("/request/title");
  const std::string text = request.text("/request/message");

  data.iconType = TrayNotificationData::info;
  data.title = title;
  data.message = text;
  data.activityRequired = StringUtils::ToLower(request.text("/request/activityRequired")) == "true";
  // Where the answer goes travels with the notification, as text inside its context.
  const std::string requester = XmlBuilder("context")
                                    .add("requestContext", request.text("/request/context"))
                                    .add("ackNamespace", request.text("/request/ackNamespace"))
                                    .add("appID", message.sourceID)
                                    .add("appVersion", message.sourceVersion)
                                    .pretty();
  data.context = XmlBuilder("notificationContext")
                     .add("translateTitle", "0")
                     .add("titleLabel", title)
                     .add("translateMessage", "0")
                     .add("messageLabel", text)
                     .add("requestid", request.text("/request/requestid"))
                     .add("notificationType", "info")
                     .add("requestContext", requester)
                     .pretty();
  data.onActionMessage = kExternalNotificationAnswer;
  return true;
}

bool CorvaneClient::onSendNotificationResponse(const MessageObject& message) {
  const XmlReader notification(message.xmlData);
  if (!notification) return true;
  const std::string name = answerNameFor(notification.text("/notificationContext/notificationType"));
  XmlBuilder answer("response");
  answer.add("status", "success")
      .addUnlessEmpty("type", name)
      .add("requestid", notification.text("/notificationContext/requestid"))
      .add("context", notification.text("/notificationContext/requestContext"));
  context().getCmdCntrClient()->sendMessageToTidewell(name, answer.pretty());  // an unknown type sends nothing
  return true;
}

bool CorvaneClient::onExternalSendNotificationResponse(const MessageObject& message) {
  const XmlReader notification(message.xmlData);
  if (!notification) return false;
  const XmlReader requester(notification.text("/notificationContext/requestContext"));
  const std::string ackNamespace = requester ? requester.text("/context/ackNamespace") : "";
  if (ackNamespace.empty()) {
    kLog.warn(
        "onExternalSendNotificationResponse: <ackNamespace> tag is missing. Cannot send the Notification "
        "response.");
    return false;
  }
  const std::string answer = XmlBuilder("response")
                                 .add("status", "success")
                                 .add("requestid", notification.text("/notificationContext/requestid"))
                                 .add("context", requester.text("/context/requestContext"))
                                 .pretty();
  context().getCmdCntrClient()->sendMessageToCmdCntr(ackNamespace, answer, requester.text("/context/appID"),
                                                     requester.text("/context/appVersion"), "");
  return true;
}

bool CorvaneClient::onSendUpdateNotificationResponse(const MessageObject& message) {
  MessageObject click = message;
  click.message = "onSelfUpdateReleaseNotesClicked";
  context().getMessageHandler()->handle(click);
  return true;
}

bool CorvaneClient::onReleaseNotes(const MessageObject& message) {
  TrayNotificationData notification;
  if (fillNotificationData(false, message.xmlData, notification)) notification.onActionMessage = kReleaseNotesAnswer;
  showTrayNotification(notification);
  return true;
}
