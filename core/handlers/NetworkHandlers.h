#pragma once

#include <string>

class MessageObject;
struct ProxyCredentials;

// The proxy dialog from request to result, the container's questions about network and configuration settings, and
// the no-network scrim. Proxy passwords travel in some payloads and replies, and never reach a log line.

std::string ShowProxyDialog(const MessageObject& message);
/// The credentials entered in the proxy dialog, passed to everyone who needs them.
std::string ProxyDataBroadcast(const MessageObject& message);
/// The proxy dialog is gone: a running update resumes.
std::string ProxyScrimHiddenBroadcast(const MessageObject& message);
std::string ProxyInputCancelled(const MessageObject& message);
std::string GetProxyCredentials(const MessageObject& message);
std::string GetNetworkPreferences(const MessageObject& message);
std::string SaveNetworkPrefs(const MessageObject& message);
std::string GetConfigParams(const MessageObject& message);
std::string GetApplicationVersion(const MessageObject& message);
std::string IsOfflineMode(const MessageObject& message);
std::string ShowNoNetworkScrim(const MessageObject& message);
std::string ShowingCorruptionDialog(const MessageObject& message);

/// `<proxy-preferences><proxy-user/><proxy-password/></proxy-preferences>`.
// PENDING: a private copy of the container client's writer, beside its reader in ui/ProxyCredentials.h; fold there.
std::string buildProxyCredentialsXml(const ProxyCredentials& credentials);
