#pragma once

#include <json/value.h>

#include <ctime>
#include <string>

class MessageObject;

/// The start time found in the notification being validated; cleared when the check reads it. Shared by the whole
/// process, so validations hold `remoteCommandValidationLock` while they use it.
extern std::string currentBroadcastNotificationStartTimestamp;

// Commands that the maker's notification service sends a signed-in desktop app. A signal names the notification,
// the library asks the notification client for its content, and the data message carries it; the command runs only
// when the notification was issued after the user's current sign-in completed. Each handler runs on the thread that
// delivers the message and returns the host's reply.

std::string OnDunmoreBrowserRestarted(const MessageObject& message);
/// The self-update trigger; "false" only when a self-update was launched too recently.
std::string TidewellTriggerSelfUpdateRequest(const MessageObject& message);
std::string SelfUpdateCheckControlCommand(const MessageObject& message);
std::string SelfUpdateControlCommandHandler(const MessageObject& message);
std::string ForceSelfUpdateControlCommandHandler(const MessageObject& message);
std::string FeatureCheckControlCommand(const MessageObject& message);
std::string FeatureCheckControlCommandHandler(const MessageObject& message);
std::string SignOutControlCommand(const MessageObject& message);
std::string SignOutControlCommandNotificationHandler(const MessageObject& message);

/// Registers the library with the notification engine for the four commands.
void registerRemoteCommandObservers();
/// Asks the notification client for one notification's content, delivered back as `requestContext`.
void requestNotificationData(const std::string& notificationId, const std::string& requestContext,
                             const std::string& requestorNamespace);
/// The stale-command check: true when the notification's start time lies after `lastActionTime` (seconds).
bool isSelfUpdateNotificationHandleRequired(const std::string& payloadXml, const std::time_t& lastActionTime);
/// Finds the start time under "filter-info", "additional-info", "start-timestamp" and stores it.
void findStartTimestamp(const Json::Value& value, const std::string& path, std::string& out);
