#include "core/handlers/HearthcoreMessageHandlers.h"

#include "commandcentre/CorvaneClient.h"
#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"

namespace {
constexpr Log kLog{"HearthcoreMessageHandler"};
}

std::string CanQuitNow(const MessageObject& /*message*/) {
  return ApplicationContext::GetInstance()->m_stop ? "true" : "false";
}

std::string forwardToCorvaneClient(const MessageObject& message) {
  kLog.trace("Inside: forwardToCorvaneClient");
  if (CorvaneClient* client = ApplicationContext::GetInstance()->getCorvaneClient())
    client->handleCorvaneIncomingMessage(message);
  return "true";
}
