#pragma once

#include <string>

class MessageObject;
struct SelfUpdateData;

// The update screen's buttons, the questions about the self-update, a manual check and the confirmation path of
// "DoSelfUpdate". Each runs on the thread that called processMessage; those that resume the machine answer once it
// has parked itself.

std::string onInstallSelfUpdateClick(const MessageObject& message);
std::string onCancelClickDuringSelfUpdate(const MessageObject& message);
std::string onRetryClickDuringSelfUpdateError(const MessageObject& message);
std::string onCancelClickDuringSelfUpdateError(const MessageObject& message);
/// The payload is the update service's answer.
std::string onSelfUpdateServiceResponse(const MessageObject& message);
std::string onSelfUpdateReleaseNotesClicked(const MessageObject& message);
std::string ShowUpdateDialog(const MessageObject& message);
std::string SUNoNetworkErrorRetry(const MessageObject& message);
std::string SUNoNetworkErrorRetryCancel(const MessageObject& message);
std::string onSelfUpdatePreferenceCheckBoxClick(const MessageObject& message);
std::string updateSelfUpdateCheckBoxEnum(const MessageObject& message);
std::string isSelfUpdateAvailable(const MessageObject& message);
std::string isAutoUpdatePrefOn(const MessageObject& message);
std::string isSelfUpdateDisabled(const MessageObject& message);
std::string isRunningAfterUpdate(const MessageObject& message);
/// Tells the command centre once per process that the app was updated; "".
std::string selfUpdatedNotificationRequestToContainer(const MessageObject& message);
std::string ForceCFU(const MessageObject& message);
std::string DoSelfUpdate(const MessageObject& message);
/// Copies the installer to the temporary folder, starts the copy and quits, once "DoSelfUpdate" asked for it.
std::string OnUpdateConfirmation(const MessageObject& message);
std::string OnUpdateConfirmationCancel(const MessageObject& message);

/// The arguments of a "DoSelfUpdate" payload; a later argument replaces an earlier one of the same key.
SelfUpdateData parseSelfUpdateData(const std::string& xml);
/// Copies the installer app from the utilities folder beside `hostFolder` (the folder of the host's bundle) to the
/// temporary folder and starts the copy with the arguments of the last "DoSelfUpdate"; false, logged, when any step
/// fails.
bool launchInstallerCopy(const std::string& hostFolder);
/// The install manager beside the host's applet folder, else the one in the maker's shared folder.
std::string getInstallerManagerPath();
