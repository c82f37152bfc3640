#pragma once

#include <string>

class MessageObject;

/// Quits unless the container UI disabled quitting or the panels refuse: "true" when the library was shut down.
std::string Quit(const MessageObject& message);

/// Closes the desktop app's UI, then quits without asking the panels: "true" when the library was shut down.
std::string ForceQuit(const MessageObject& message);
