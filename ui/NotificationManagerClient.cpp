#include "ui/NotificationManagerClient.h"

#include "core/ExternalGatewayBase.h"
#include "core/MessageObject.h"
#include "ui/TrayNotificationData.h"

std::string NotificationManagerClient::sendMessageToTrayNotificationManager(const std::string& name,
                                                                            const std::string& data, bool isAsync) {
  return send(name, data, isAsync, false);
}

std::string NotificationManagerClient::showTrayNotification(TrayNotificationData& data, bool isAsync, bool mainThread) {
  const auto fillIfEmpty = [](std::string& field, const std::string& value) {
    if (field.empty()) field = value;
  };
  fillIfEmpty(data.receiver.id, m_info.sourceID);
  fillIfEmpty(data.receiver.version, m_info.sourceVersion);
  fillIfEmpty(data.receiver.instanceId, m_info.sourceInstanceID);
  return send("ShowTrayNotification", data.toXmlString(), isAsync, mainThread);
}

std::string NotificationManagerClient::removeTrayNotification(const std::string& data, bool isAsync, bool mainThread) {
  return send("RemoveTrayNotification", data, isAsync, mainThread);
}

std::string NotificationManagerClient::send(const std::string& name, const std::string& data, bool isAsync,
                                            bool mainThread) const {
  MessageObject message;
  message.targetType = "Applet";
  message.targetID = "TrayNotificationManager_CoreExt";
  message.targetVersion = "1.0";
  message.sourceID = m_info.sourceID;
  message.sourceVersion = m_info.sourceVersion;
  message.sourceInstanceID = m_info.sourceInstanceID;
  message.message = name;
  message.xmlData = data;
  message.isAsync = isAsync;
  message.mainThread = mainThread;
  return m_gateway ? m_gateway->sendMessage(message) : std::string();
}
