#include "core/ExternalGatewayBase.h"

#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/threads/ForeignCall.h"

namespace {

constexpr Log kLog{"ExternalGateway"};

// Initial-exec, like every thread-local of the library: the host's threads reach it without a lazily made block.
[[gnu::tls_model("initial-exec")]] thread_local int tCallsToTheHost = 0;

/// Counts the calling thread's calls to the host for as long as it lives.
class CallToTheHost {
public:
  CallToTheHost() { ++tCallsToTheHost; }
  ~CallToTheHost() { --tCallsToTheHost; }
  CallToTheHost(const CallToTheHost&) = delete;
  CallToTheHost& operator=(const CallToTheHost&) = delete;
};

}  // namespace

bool ExternalGatewayBase::callingTheHost() {
  return tCallsToTheHost > 0 || Log::writingToTheHost();
}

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
  if (m_stopped) {
    kLog.trace("Not sending %s: the library is stopping", message.message.c_str());
    return {};
  }
  const CallToTheHost call;
  const SendMessageFn send = sendMessageFn;
  MessageStruct* const record = message.convertToMessageStruct();
  // A thread that its owner leaves inside the host's call touches nothing of the gateway's once the host returns.
  return TamselUtils::ForeignCallGate::call([send, record] {
           FreeReplyFn freeReply = nullptr;
           const char* reply = send(record, &freeReply);
           if (!reply) return std::string();
           std::string copy(reply);
           if (freeReply) freeReply(reply);
           return copy;
         })
      .value_or(std::string());
}

std::string ExternalGatewayBase::sendMessageToCore(MessageObject& message) const {
  message.targetType = "Core";
  return sendMessage(message);
}

std::string ExternalGatewayBase::sendMessageToProcContainer(MessageObject& message) const {
  message.targetType = "ProcessExe";
  return sendMessage(message);
}
