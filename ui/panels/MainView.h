#pragma once

#include <string>

class MessageObject;

// The panels' road to the main web view and its scrims, which the browser state machine and the scrim queue own.
namespace MainView {

/// Sends a message synchronously to the page in the main web view; nothing without one.
void sendMessageToJS(const std::string& name, const std::string& data);
/// Lets the browser state machine know that the user has signed in.
void onSignInComplete();
/// Hands a load event of the web view to the browser it belongs to.
void onBrowserMessage(const MessageObject& message);
/// Takes every error scrim down.
void dismissAllScrims();

}  // namespace MainView
