#pragma once

#include <string>

class MessageObject;

// The data that the maker's web services give: the user context and its feature entries, the feature data of one
// app, the feature flags, per-service payloads and the actions of an action list. Fetches block their caller.

/// Fetches and applies the user context; on a proxy that wants credentials, opens the proxy dialog. True on success.
bool handleUserContextData();

std::string getDataforService(const MessageObject& message);
std::string fetchDovanData(const MessageObject& message);
std::string refreshTarnbyData(const MessageObject& message);
std::string FetchUserContextFromServer(const MessageObject& message);
std::string FetchUserContextData(const MessageObject& message);
std::string GetActionsForId(const MessageObject& message);
std::string FetchNotificationFromPellam(const MessageObject& message);
std::string StartDunmoreWorkflow(const MessageObject& message);
