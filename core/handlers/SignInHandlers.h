#pragma once

#include <string>

class MessageObject;

// The sign-in page, the identity scrims, the panels and other applets drive sign-in and sign-out through these, and
// ask about the identity environment. Secrets that a payload or reply carries are never logged.

/// "explicit" asks for a fresh access token; anything else is a failed-authentication notice of its sender.
std::string RefreshUserProfile(const MessageObject& message);
std::string LaunchTollanJumpURL(const MessageObject& message);
/// Opens the jump URL that a `<JumpUrlData>` request asks for: "0" when opened, "-1" without token or network.
std::string OpenTollanJumpURL(const MessageObject& message);
std::string OnSwitchToTollanScreen(const MessageObject& message);
std::string TollanNetworkErrorAlertRetry(const MessageObject& message);
std::string TollanErrorRetry(const MessageObject& message);
std::string TollanHttpErrorAlertRetry(const MessageObject& message);
/// The user gave up after an identity error: signs out. Also the identity scrim's sign-out button.
std::string TollanHttpErrorAlertRetryCancel(const MessageObject& message);
std::string SignOut(const MessageObject& message);
std::string getTollanClientID(const MessageObject& message);
std::string GetTollanEnv(const MessageObject& message);
/// The sign-in page's device token, authorisation code or access token, or its error.
std::string SignInWorkflowResponse(const MessageObject& message);
/// The installer details for the identity extension; the reply carries the client secret.
std::string getPallotInstallerDetails(const MessageObject& message);
