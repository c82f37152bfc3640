#include "core/PrefsManagerWrapper.h"

#include "core/ExternalGatewayBase.h"
#include "core/MessageObject.h"
#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"

namespace {

constexpr const char* kSuccess = "Success";

/// A request of the namespace: `appID` first, then what the operation adds.
XmlBuilder request(const PrefsManagerClientInfo& info) {
  XmlBuilder xml("zetprefs");
  xml.add("appID", info.prefsNamespace);
  return xml;
}

XmlBuilder& addGlobal(XmlBuilder& request, bool global) {
  return global ? request.add("global", "true") : request;
}

}  // namespace

PrefsManagerWrapper::PrefsManagerWrapper(ExternalGatewayBase* gateway, PrefsManagerClientInfo& info)
    : m_gateway(gateway), m_clientInfo(info) {}

bool PrefsManagerWrapper::getValue(const std::string& key, const std::string& defaultValue, std::string& value,
                                   bool global) {
  XmlBuilder xml = request(m_clientInfo);
  xml.add("key", key).add("default", defaultValue).add("encrypted", trueOrFalse(m_clientInfo.encrypted));
  sendMessageFromClient("GetValue", addGlobal(xml, global).pretty(), value);
  return true;
}

bool PrefsManagerWrapper::setValue(const std::string& key, const std::string& value, bool persist, bool global) {
  XmlBuilder xml = request(m_clientInfo);
  xml.add("key", key)
      .add("value", value)
      .add("encrypted", trueOrFalse(m_clientInfo.encrypted))
      .add("persist", trueOrFalse(persist));
  std::string reply;
  sendMessageFromClient("SetValue", addGlobal(xml, global).pretty(), reply);
  return reply == kSuccess;
}

bool PrefsManagerWrapper::clearValue(const std::string& key, bool global) {
  XmlBuilder xml = request(m_clientInfo);
  xml.add("key", key).add("encrypted", trueOrFalse(m_clientInfo.encrypted));
  std::string reply;
  sendMessageFromClient("ClearValue", addGlobal(xml, global).pretty(), reply);
  return reply == kSuccess;
}

bool PrefsManagerWrapper::clearPrefCache(bool global) {
  XmlBuilder xml = request(m_clientInfo);
  xml.add("encrypted", trueOrFalse(m_clientInfo.encrypted));
  std::string reply;
  sendMessageFromClient("ClearPrefCache", addGlobal(xml, global).pretty(), reply);
  return true;
}

bool PrefsManagerWrapper::save(bool /*flag*/) {
  std::string reply;
  sendMessageFromClient("Save", request(m_clientInfo).pretty(), reply);
  return reply == kSuccess;
}

bool PrefsManagerWrapper::getTESSELConfigXmlPath(std::string& reply) {
  sendMessageFromClient("GetLocalConfigXmlPath", request(m_clientInfo).pretty(), reply);
  return true;
}

void PrefsManagerWrapper::sendMessageFromClient(const std::string& message, const std::string& xml,
                                                std::string& reply) {
  MessageObject request;
  request.targetType = "Applet";
  request.targetID = m_clientInfo.prefsAppletID;
  request.targetVersion = m_clientInfo.prefsAppletVersion;
  request.sourceID = m_clientInfo.clientAppletID;
  request.sourceVersion = m_clientInfo.clientAppletVersion;
  request.sourceInstanceID = m_clientInfo.clientInstanceID;
  request.isAsync = false;
  request.message = message;
  request.xmlData = xml;
  reply = m_gateway->sendMessageToHost(request);
}
