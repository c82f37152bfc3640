#pragma once

#include <atomic>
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

  /// From now on every send is dropped and answered "": the library is stopping, and nothing it starts may wait on
  /// the host. A send already under way is not affected.
  void stopSending() { m_stopped = true; }
  /// Whether the calling thread is inside a call that the library made to the host (a send, or a line logged), and so
  /// still has the library's code on its stack.
  static bool callingTheHost();

protected:
  SendMessageFn sendMessageFn = nullptr;
  LogMessageFn logMessageFn = nullptr;  // the library logs through kLogMessageFnPtr
  void* spareWord1 = nullptr;
  void* spareWord2 = nullptr;

private:
  std::atomic<bool> m_stopped = false;
};
