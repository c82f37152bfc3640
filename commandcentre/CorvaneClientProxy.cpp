#include <string>

#include "commandcentre/CmdCntrClient.h"
#include "commandcentre/CorvaneClient.h"
#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

// Sibling processes that cannot get through the proxy: the prompt for credentials and the query of those the
// library has. The prompt's outcome comes back later as another message.

namespace {

constexpr Log kLog{"CorvaneClient"};
constexpr bool kNoHostLog = false;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

std::string requestIDOf(const MessageObject& message) {
  const XmlReader request(message.xmlData);
  return request ? request.text("/message/requestid") : "";
}

/// Who asked for the prompt, so that the outcome can be addressed to its request.
std::string initiatorContext(const MessageObject& message) {
  return XmlBuilder("initiatorContext")
      .add("sourceID", message.sourceID)
      .add("sourceInstanceID", message.sourceInstanceID)
      .add("sourceVersion", message.sourceVersion)
      .add("requestID", requestIDOf(message))
      .pretty();
}

void showProxyDialog(const std::string& initiator) {
  context().sendMessageToJSContainerUI("ShowProxyDialog", initiator, false, true);
}

}  // namespace

bool CorvaneClient::onPromptProxySettingsRequest(const MessageObject& message) {
  const std::string initiator = initiatorContext(message);
  proxyPromptReceivedConfirmation(initiator);
  showProxyDialog(initiator);
  return true;
}

bool CorvaneClient::onTidewellBroadCastProxyFailed(const MessageObject& message) {
  kLog.info("Message from Tidewell to Starloom to show proxy screen as broadcasted for proxy failed");
  showProxyDialog(initiatorContext(message));
  return true;
}

bool CorvaneClient::onQueryProxySettingsRequest(const MessageObject& message) {
  const bool fromFileSync = message.sourceID == "TIDEWELL";
  const std::string name = fromFileSync ? "tidewell.app.ProxySettingsResponse" : "tessel.app.ProxySettingsResponse";
  std::string answer;
  getSimpleXmlData(eResponse, name, "success", true, requestIDOf(message), answer);
  // The answer holds the proxy password: the host must not log it.
  CmdCntrClient& broker = *context().getCmdCntrClient();
  if (fromFileSync) {
    broker.sendMessageToTidewell(name, answer, kNoHostLog);
  } else {
    broker.sendMessageToCmdCntr(name, answer, message.sourceID, message.sourceVersion, "", kNoHostLog);
  }
  return true;
}

void CorvaneClient::setTorvelBroadcastMode() {
  context().getCmdCntrClient()->sendMessageToCmdCntr("SetTorvelBroadcastMode", "", "", "", "");
}
