#pragma once

#include <string>

class MessageObject;

/// Starts the library's start-up on a thread of its own, once per run; replies "" at once.
std::string BeginWorkflow(const MessageObject& message);
