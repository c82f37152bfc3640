#pragma once

#include <string>

class MessageObject;

// The UI's life: its launch, the questions whether it runs, its quit and its render process.

/// Brings a newly launched UI up to date and starts or resumes sign-in; "", or "Quit" during a forced quit.
std::string UILaunchWorkflow(const MessageObject& message);
/// "true" when the desktop app already ran; "false" when it was started.
std::string LaunchUIIfNotRunning(const MessageObject& message);
std::string IsUIInstanceRunning(const MessageObject& message);
std::string UIQuitWorkflow(const MessageObject& message);
/// Keeps the host's launch command line; "".
std::string BroadCastLaunchEvent(const MessageObject& message);
std::string OnRenderProcessTerminated(const MessageObject& message);
/// Passes the UI's "Init" to the panels with the UI's instance id; "true".
std::string Init(const MessageObject& message);
