#pragma once

#include <string>

class MessageObject;

// Posting to the OS notification centre, and taking a notification back, through the desktop app: to its running
// UI, or as options of its start. "" when done, "-1" when refused.

std::string SendMsgtoNotificationCenter(const MessageObject& message);
std::string RemoveNotificationFromNotificationCenter(const MessageObject& message);
