#include "core/handlers/IdentityHandlers.h"

#include <array>
#include <utility>

#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlReader.h"
#include "signin/SignInStateMachine.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

// The request's fields in the order they are checked, each with the warning for its absence.
constexpr std::array<std::pair<const char*, const char*>, 4> kClientRequestFields{{
    {"//data/clientInfo/clientId", "Inside GetTollanProfileForClient clientID field is missing"},
    {"//data/clientInfo/clientSecret", "Inside GetTollanProfileForClient clientSecret field is missing"},
    {"//data/clientInfo/clientScope", "Inside GetTollanProfileForClient clientScope field is missing"},
    {"//data/requestID", "Inside GetTollanProfileForClient requestId field is missing"},
}};

}  // namespace

std::string PALLOTW_RESPONSE_MSG(const MessageObject& message) {
  ApplicationContext::GetInstance()->getSignInStateMachineObj()->handlePallotWCallback(message.xmlData);
  return "true";
}

std::string GetTollanProfileForClient(const MessageObject& message) {
  kLog.info("Inside GetTollanProfileForClient");
  const XmlReader request(message.xmlData);
  for (const auto& [query, missing] : kClientRequestFields) {
    if (!request.has(query)) {
      kLog.warn("%s", missing);
      return "";
    }
  }
  ApplicationContext::GetInstance()->getSignInStateMachineObj()->getTollanProfileForClient(
      message.xmlData, message.sourceID, message.sourceVersion);
  return "";
}
