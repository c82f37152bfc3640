#pragma once

#include <string>

#include "include/hearthcore.h"

class MessageObject;

/// The host's callbacks, and every send that ends in them. No lock: any thread may send at once, and the host's
/// callback takes concurrent calls. The callbacks are set once, by `initialize`, before any thread of the library
/// sends.
class ExternalGatewayBase {
public:
  ExternalGatewayBase() = default;

  /// False for a null structure.
  bool registerHost(const InitializationStructure* host);

  /// The host's reply, copied; "" when the host is not registered yet (the message is dropped) or answers null.
  std::string sendMessage(const MessageObject& message) const;
  std::string sendMessageToHost(const MessageObject& message) const { return sendMessage(message); }
  /// These set the target type in the caller's record, then send it.
  std::string sendMessageToCore(MessageObject& message) const;
  std::string sendMessageToProcContainer(MessageObject& message) const;

protected:
  SendMessageFn sendMessageFn = nullptr;
  LogMessageFn logMessageFn = nullptr;  // the library logs through kLogMessageFnPtr
  void* spareWord1 = nullptr;
  void* spareWord2 = nullptr;
};
