#pragma once

#include <string>

class MessageObject;

/// Quits unless the container UI disabled quitting or the panels refuse: "true" when the library was shut down.
std::string Quit(const MessageObject& message);

/// Closes the desktop app's UI, then quits without asking the panels: "true" when the library was shut down.
std::string ForceQuit(const MessageObject& message);

/// What the quit sequence is handed: the payload (an empty command line when it is not XML) with the sender and, for
/// a forced quit, `forceQuit` appended. A `forceQuit` already in the payload comes first, so it is the one read.
std::string quitRequestXml(const MessageObject& message, bool force);
