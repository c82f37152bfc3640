#include <optional>
#include <string>

#include "commandcentre/CmdCntrClient.h"
#include "commandcentre/CorvaneClient.h"
#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "core/PrefsManagerWrapper.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

// The sibling processes' requests for a configuration value and for the feature data fetched after sign-in.

namespace {

constexpr Log kLog{"CorvaneClient"};

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// The root element of a document the context returned, as markup; "" for none.
std::string rootOf(const std::string& document) {
  if (document.empty()) return "";
  const XmlReader parsed(document);
  return parsed ? parsed.xml() : "";
}

using AddFeatures = void (*)(const XmlReader& request, XmlBuilder& answer);

/// Answers a feature-data request to its sender: the entries that `addFeatures` picks for a signed-in user, else the
/// sign-in error. False, with nothing sent, when the payload does not parse or has no request id.
bool answerFeatureRequest(const MessageObject& message, const char* kind, const char* answerName,
                          AddFeatures addFeatures) {
  const XmlReader request(message.xmlData);
  if (!request) {
    kLog.warn("%s : Invalid xml: %s", kind, message.xmlData.c_str());
    return false;
  }
  const std::optional<std::string> requestID = request.find("//message/request-id");
  if (!requestID) {
    kLog.warn("%s : Request-Id missing in input xml: %s", kind, message.xmlData.c_str());
    return false;
  }
  XmlBuilder answer("message");
  answer.add("request-id", *requestID);
  if (context().isAccessTokenValid()) {
    answer.add("status", "success")
        .add("lastUpdatedTime", static_cast<long long>(context().m_lastContextFetchTime.load()));
    addFeatures(request, answer);
  } else {
    answer.add("status", "failure")
        .add(XmlBuilder("error").attribute("id", "SignInPending").attribute("msg", "User is not signed in"));
    kLog.warn("%s : User is not signed in: %s", kind, message.xmlData.c_str());
  }
  context().getCmdCntrClient()->sendMessageToCmdCntr(answerName, answer.pretty(), message.sourceID,
                                                     message.sourceVersion, "");
  return true;
}

}  // namespace

bool CorvaneClient::onGetConfigParamsRequest(const MessageObject& message) {
  const XmlReader request(message.xmlData);
  if (!request) return true;
  const std::string responseName = request.text("/request/responseMessageName");
  const std::string value = context().getPrefsManager()->getNamespaceProperty(request.text("/request/namespace"),
                                                                              request.text("/request/key"), "");
  const std::string answer = XmlBuilder("response")
                                 .add("type", responseName)
                                 .add("requestid", request.text("/request/requestid"))
                                 .add("value", value)
                                 .pretty();
  // The file-sync process takes the answer whoever asked; the copy without a target is the broker's to route.
  CmdCntrClient& broker = *context().getCmdCntrClient();
  broker.sendMessageToTidewell(responseName, answer);
  broker.sendMessageToCmdCntr(responseName, answer, "", "", "");
  return true;
}

bool CorvaneClient::onGetFeatureDataByDomainRequest(const MessageObject& message) {
  return answerFeatureRequest(message, "GetFeatureDataByDomainRequest", "tessel.out.response.GetFeatureDataByDomain",
                              [](const XmlReader& request, XmlBuilder& answer) {
                                const std::string domain = request.text("//message/domain");
                                if (domain.empty()) {
                                  kLog.warn("GetFeatureDataByDomainRequest : DomainName missing in input xml: %s",
                                            request.xml().c_str());
                                  return;
                                }
                                answer.addXml(rootOf(context().getFeatureEntriesByDomain(domain)));
                              });
}

bool CorvaneClient::onGetFeatureDataByIDRequest(const MessageObject& message) {
  return answerFeatureRequest(message, "GetFeatureDataByIDRequest", "tessel.out.response.GetFeatureDataByID",
                              [](const XmlReader& request, XmlBuilder& answer) {
                                XmlBuilder features("features");
                                for (const std::string& id : request.texts("//features/id")) {
                                  features.addXml(rootOf(context().getFeatureEntryByID(id)));
                                }
                                answer.add(features);
                              });
}
