#pragma once

#include <string>

class MessageObject;

// The host's requests about the sibling processes. Each routes to its component.

/// Asks the file-sync process to quit, killing it if it will not; blocks while it waits. "true".
std::string RestartTidewell(const MessageObject& message);
