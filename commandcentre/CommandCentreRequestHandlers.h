#pragma once

#include <string>

class MessageObject;

// Requests that sibling processes send through the command-centre broker, and the status notices that the apps
// panel and the installer broadcast. Each handler runs to completion on the thread that delivers the message and keeps
// no state; it returns the reply for the host, and answers the sender, where it does, with a separate broker message
// to the request's source id and version.

std::string TidewellViewInWebBrowser(const MessageObject& message);
std::string DeepLinkRequest(const MessageObject& message);
std::string SwitchPanelRequest(const MessageObject& message);
std::string GetTollanJumpUrlRequest(const MessageObject& message);
std::string OpenTollanJumpUrlRequest(const MessageObject& message);
std::string OnAppsUILoaded(const MessageObject& message);
std::string OnAppsUpdateStatus(const MessageObject& message);
std::string OnAutoInstallAppsStatus(const MessageObject& message);
std::string OnProductDeploymentEvent(const MessageObject& message);
std::string OnAppsRefreshStartedEvent(const MessageObject& message);
std::string OnPingRequest(const MessageObject& message);
std::string UserContextDataRequest(const MessageObject& message);

/// Answers a jump-URL request: whether a jump URL was had (for a get request, with it) and the request id.
void sendJumpUrlResponse(const std::string& name, const std::string& url, const std::string& jumpUrl,
                         const std::string& requestId, const std::string& targetId, const std::string& targetVersion);
