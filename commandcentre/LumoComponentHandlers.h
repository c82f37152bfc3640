#pragma once

#include <string>

class MessageObject;

// The messages for the helper-component manager: the user's clicks on its experiences, each answered "true", and
// the question whether a product is one of its components, answered "true" or "false".

std::string OnHeaderAlertClick(const MessageObject& message);
std::string OnTopStatusBarInstallClicked(const MessageObject& message);
std::string OnHeaderAlertLearnMore(const MessageObject& message);
std::string OnPri1InstallErrorCancel(const MessageObject& message);
std::string OnPri1RetryableErrorCancel(const MessageObject& message);
/// The payload is the product code.
std::string isYarrowDependencyComponent(const MessageObject& message);
