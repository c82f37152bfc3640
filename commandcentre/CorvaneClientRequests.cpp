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

/// A feature-data answer as far as its status: the feature entries follow only for a signed-in user.
XmlBuilder featureAnswer(const std::string& requestID, bool signedIn) {
  XmlBuilder answer("message");
  answer.add("request-id", requestID);
  if (!signedIn) {
    return answer.add("status", "failure")
        .add(XmlBuilder("error").attribute("id", "SignInPending").attribute("msg", "User is not signed in"));
  }
  return answer.add("status", "success")
      .add("lastUpdatedTime", static_cast<long long>(context().m_userContextFetchTime.load()));
}

/// The request id of a feature-data request; none when the payload does not parse or names none, which drops it.
std::optional<std::string> featureRequestID(const XmlReader& request, const std::string& payload, const char* kind) {
  if (!request) {
    kLog.warn("%s : Invalid xml: %s", kind, payload.c_str());
    return std::nullopt;
  }
  std::optional<std::string> requestID = request.find("//message/request-id");
  if (!requestID) kLog.warn("%s : Request-Id missing in input xml: %s", kind, payload.c_str());
  return requestID;
}

/// The root element of a document the context returned, as markup; "" for none.
std::string rootOf(const std::string& document) {
  if (document.empty()) return "";
  const XmlReader parsed(document);
  return parsed ? parsed.xml() : "";
}

void answerRequester(const MessageObject& request, const std::string& name, const XmlBuilder& answer) {
  context().getCmdCntrClient()->sendMessageToCmdCntr(name, answer.pretty(), request.sourceID, request.sourceVersion,
                                                     "");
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
  constexpr const char* kKind = "GetFeatureDataByDomainRequest";
  const XmlReader request(message.xmlData);
  const std::optional<std::string> requestID = featureRequestID(request, message.xmlData, kKind);
  if (!requestID) return false;

  const bool signedIn = context().isAccessTokenValid();
  XmlBuilder answer = featureAnswer(*requestID, signedIn);
  if (!signedIn) {
    kLog.warn("%s : User is not signed in: %s", kKind, message.xmlData.c_str());
  } else if (const std::string domain = request.text("//message/domain"); domain.empty()) {
    kLog.warn("%s : DomainName missing in input xml: %s", kKind, message.xmlData.c_str());
  } else {
    answer.addXml(rootOf(context().getFeatureEntriesByDomain(domain)));
  }
  answerRequester(message, "tessel.out.response.GetFeatureDataByDomain", answer);
  return true;
}

bool CorvaneClient::onGetFeatureDataByIDRequest(const MessageObject& message) {
  constexpr const char* kKind = "GetFeatureDataByIDRequest";
  const XmlReader request(message.xmlData);
  const std::optional<std::string> requestID = featureRequestID(request, message.xmlData, kKind);
  if (!requestID) return false;

  const bool signedIn = context().isAccessTokenValid();
  XmlBuilder answer = featureAnswer(*requestID, signedIn);
  if (!signedIn) {
    kLog.warn("%s : User is not signed in: %s", kKind, message.xmlData.c_str());
  } else {
    XmlBuilder features("features");
    for (const std::string& id : request.texts("//features/id")) {
      features.addXml(rootOf(context().getFeatureEntryByID(id)));
    }
    answer.add(features);
  }
  answerRequester(message, "tessel.out.response.GetFeatureDataByID", answer);
  return true;
}
