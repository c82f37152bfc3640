#include "commandcentre/CmdCntrClient.h"

#include "core/ExternalGatewayBase.h"
#include "core/MessageObject.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"

namespace {

constexpr const char* kBrokerTargetType = "CmdCtr";
constexpr const char* kBrokerTrue = "1";

}  // namespace

MessageObject CmdCntrClient::brokerMessage(const std::string& name, const std::string& payload, bool isAsync) const {
  MessageObject message;
  message.targetType = kBrokerTargetType;
  message.sourceID = m_info.sourceID;
  message.sourceVersion = m_info.sourceVersion;
  message.sourceInstanceID = m_info.sourceInstanceID;
  message.message = name;
  message.xmlData = payload;
  message.isAsync = isAsync;
  return message;
}

bool CmdCntrClient::sendMessageToCmdCntr(const std::string& message, const std::string& payload,
                                         const std::string& targetID, const std::string& targetVersion,
                                         const std::string& targetInstanceID, bool enableLog) {
  if (message.empty()) return false;
  MessageObject delivery = brokerMessage(message, payload, true);
  delivery.targetID = targetID;
  delivery.targetVersion = targetVersion;
  delivery.targetInstanceID = targetInstanceID;
  delivery.enableLog = enableLog;
  m_gateway->sendMessage(delivery);
  return true;
}

bool CmdCntrClient::sendMessageToTidewell(const std::string& message, const std::string& payload, bool enableLog) {
  return sendMessageToCmdCntr(message, payload, "TIDEWELL", "", "", enableLog);
}

bool CmdCntrClient::sendMessageToShelvan(const std::string& message, const std::string& payload, bool enableLog) {
  return sendMessageToCmdCntr(message, payload, "SHELVAN", "", "", enableLog);
}

bool CmdCntrClient::sendMessageToPeltoProcess(const std::string& message, const std::string& payload, bool enableLog) {
  return sendMessageToCmdCntr(message, payload, "Pelto", "", "", enableLog);
}

bool CmdCntrClient::sendBroadcastMessage(const std::string& message, const std::string& payload, bool enableLog) {
  return sendMessageToCmdCntr(message, payload, "Broadcast", "", "", enableLog);
}

std::string CmdCntrClient::query(const std::string& name, const std::string& specifier) {
  if (specifier.empty()) return "";
  return m_gateway->sendMessage(brokerMessage(name, specifier, false));
}

std::string CmdCntrClient::getAppPath(const std::string& specifier) {
  return query("getAppPath", specifier);
}
std::string CmdCntrClient::getAppPathEx(const std::string& specifier) {
  return query("getAppPathEx", specifier);
}

bool CmdCntrClient::isAppInstalled(const std::string& specifier) {
  return query("isAppInstalled", specifier) == kBrokerTrue;
}
bool CmdCntrClient::isAppInstalledEx(const std::string& specifier) {
  return query("isAppInstalledEx", specifier) == kBrokerTrue;
}
bool CmdCntrClient::isAppRunning(const std::string& specifier) {
  return query("isAppRunning", specifier) == kBrokerTrue;
}
bool CmdCntrClient::isAppRunningEx(const std::string& specifier) {
  return query("isAppRunningEx", specifier) == kBrokerTrue;
}

int CmdCntrClient::getProcessId(const std::string& specifier) {
  return StringUtils::NativeStringToInt(query("getProcessId", specifier));
}
int CmdCntrClient::getProcessIdEx(const std::string& specifier) {
  return StringUtils::NativeStringToInt(query("getProcessIdEx", specifier));
}

bool CmdCntrClient::launch(const std::string& name, const std::string& specifier, bool focus,
                           const std::string& cmdLine, bool async) {
  if (specifier.empty()) return false;
  const std::string payload = XmlBuilder("xmlData")
                                  .add("specifier", specifier)
                                  .add("focus", focus ? "1" : "0")
                                  .add("cmdLine", cmdLine)
                                  .pretty();
  const std::string reply = m_gateway->sendMessage(brokerMessage(name, payload, async));
  return async || reply == kBrokerTrue;
}

bool CmdCntrClient::launchApp(const std::string& specifier, bool focus, const std::string& cmdLine, bool async) {
  return launch("launchApp", specifier, focus, cmdLine, async);
}
bool CmdCntrClient::launchAppEx(const std::string& specifier, bool focus, const std::string& cmdLine, bool async) {
  return launch("launchAppEx", specifier, focus, cmdLine, async);
}
