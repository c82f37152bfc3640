#pragma once

#include <string>

class MessageObject;

// Web pages opened for the panels and the settings menu, tabs shown or the app launched on one, the UI's answers to
// running deep-link workflows, deep links given as messages, and an add-on's sign-in prompt.

/// Opens a page in the browser, or signed in through a jump URL; "true".
std::string OpenURL(const MessageObject& message);
/// Opens a page, as a jump URL when a client id and scope are given; "".
std::string HandleOpenURL(const MessageObject& message);
/// Shows the tab, or launches the desktop app on it; "true".
std::string switchTabAndLaunchBromIfNotRunning(const MessageObject& message);
// The UI's answers to a running workflow; "true".
std::string SwitchTabResponse(const MessageObject& message);
std::string ShowInstallAppPromptAck(const MessageObject& message);
std::string ShowInstallAppPromptResponse(const MessageObject& message);
std::string OpenDocumentDeepLinkWorkflowAction(const MessageObject& message);
/// Starts the workflow that the payload describes; "false" when the payload names none that can run.
std::string HandleDeepLinking(const MessageObject& message);
/// Shows the add-on's sign-in prompt as a tray notification; "".
std::string AddOnPromptDialogRequestNotification(const MessageObject& message);
/// Answers the add-on that the user clicked its prompt; "".
std::string AddOnShowPromptDialogResponseToCoreExt(const MessageObject& message);
