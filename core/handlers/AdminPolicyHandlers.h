#pragma once

#include <string>

class MessageObject;

// What IT administration and the user-context features allow. They only read what the context holds.

std::string GetHiddenPanelListXml(const MessageObject& message);
std::string IsPanelHidden(const MessageObject& message);
std::string IsPanelMasked(const MessageObject& message);
/// The id of the panel to open first, or "".
std::string FetchDefaultPanel(const MessageObject& message);
std::string isSelfServiceInstallEnabled(const MessageObject& message);
