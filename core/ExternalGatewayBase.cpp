#include "core/ExternalGatewayBase.h"

#include "core/MessageObject.h"

bool ExternalGatewayBase::registerHost(const InitializationStructure* host) {
  if (!host) return false;
  sendMessageFn = host->sendMessageFn;
  logMessageFn = host->logMessageFn;
  spareWord1 = host->spareWord1;
  spareWord2 = host->spareWord2;
  return true;
}

std::string ExternalGatewayBase::sendMessage(const MessageObject& message) const {
  if (!sendMessageFn) return {};
  FreeReplyFn freeReply = nullptr;
  const char* reply = sendMessageFn(message.convertToMessageStruct(), &freeReply);
  if (!reply) return {};
  std::string copy(reply);
  if (freeReply) freeReply(reply);
  return copy;
}

std::string ExternalGatewayBase::sendMessageToCore(MessageObject& message) const {
  message.targetType = "Core";
  return sendMessage(message);
}

std::string ExternalGatewayBase::sendMessageToProcContainer(MessageObject& message) const {
  message.targetType = "ProcessExe";
  return sendMessage(message);
}
