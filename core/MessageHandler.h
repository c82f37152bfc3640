#pragma once

#include <map>
#include <string>

class MessageObject;

/// Answers one incoming message.
using MessageHandlerFunction = std::string (*)(const MessageObject& message);

/// The table from message name to handler. Filled once by the constructor and read-only afterwards, so any number
/// of threads look names up without a lock. Names are compared exactly.
class MessageHandler {
public:
  MessageHandler();

  /// The handler's reply on the calling thread, or "MethodNotFoundError" for a name without a row.
  std::string handle(const MessageObject& message) const;

  /// How many names the table answers.
  std::size_t size() const { return m_handlers.size(); }

private:
  std::map<std::string, MessageHandlerFunction, std::less<>> m_handlers;
};
