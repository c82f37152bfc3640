#pragma once

#include <string>

class MessageObject;

// A second launch of the desktop app, and the requests that a command line carries.

/// Stores and passes on the new command line, shows the window or starts the app, and runs its requests; "", or
/// "Quit" during a forced quit.
std::string RelaunchWorkflow(const MessageObject& message);
/// Starts the campaign and deep-link workflows that a command line names; "true".
std::string ProcessCommandLine(const MessageObject& message);
/// Tells the host process and every component that the app relaunches, then quits; "true".
std::string RelaunchConfirmationDone(const MessageObject& message);
/// Passes the notice on to every component; "true".
std::string OnSessionChange(const MessageObject& message);
