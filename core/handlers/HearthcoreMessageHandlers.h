#pragma once

#include <string>

class MessageObject;

// Handlers of the message table. Each runs on the thread that called processMessage and keeps no state of its own.

/// "true" once the quit sequence has stopped the background work, else "false".
std::string CanQuitNow(const MessageObject& message);

/// Hands a broker message to the command-centre client; "true".
std::string forwardToCorvaneClient(const MessageObject& message);
