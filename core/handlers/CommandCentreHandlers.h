#pragma once

#include <string>

class MessageObject;

// The host's requests about the sibling processes and the buttons of the helper-component experiences. Each only
// routes to its component and answers the sender at once.

/// Asks the file-sync process to quit, killing it if it will not; blocks while it waits. "true".
std::string RestartTidewell(const MessageObject& message);
std::string OnHeaderAlertClick(const MessageObject& message);
std::string OnTopStatusBarInstallClicked(const MessageObject& message);
std::string OnHeaderAlertLearnMore(const MessageObject& message);
std::string OnPri1InstallErrorCancel(const MessageObject& message);
std::string OnPri1RetryableErrorCancel(const MessageObject& message);
/// "true" when the payload is exactly the product code of a managed helper component.
std::string isYarrowDependencyComponent(const MessageObject& message);
