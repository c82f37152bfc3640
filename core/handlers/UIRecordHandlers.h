#pragma once

#include <string>

class MessageObject;

// What panels, the web view's JS layer and the container ask the library to show or toggle. Each runs on the host
// thread that called processMessage and keeps no state of its own.

std::string ShowStatusBar(const MessageObject& message);
std::string HideStatusBar(const MessageObject& message);
std::string UpdateDock(const MessageObject& message);
std::string PinNavigationTab(const MessageObject& message);
/// Stores the sender's icon and sends the icon of all panels combined; "false" while the desktop app is not running.
std::string ChangeNotificationIcon(const MessageObject& message);
/// Clears one icon type in every panel's entry and sends the combined type.
std::string ResetPanelsNotificationIconState(const MessageObject& message);
std::string ShowAlert(const MessageObject& message);
std::string ShowAlertWithList(const MessageObject& message);
std::string ContainerMenuItemClicked(const MessageObject& message);
std::string handleOSClick(const MessageObject& message);
std::string ShowTrayNotification(const MessageObject& message);
/// "EnableSignOut" and "DisableSignOut".
std::string ToggleSignOut(const MessageObject& message);
/// "EnableMainWindowToHide" and "DisableMainWindowToHide".
std::string ToggleMainWindowToHide(const MessageObject& message);
/// "EnableQuit" and "DisableQuit".
std::string ToggleQuit(const MessageObject& message);
std::string ErrorDialogAcceptClick(const MessageObject& message);
std::string ErrorDialogCancelClick(const MessageObject& message);
std::string showNextScrim(const MessageObject& message);
std::string isAnyScrimShown(const MessageObject& message);
std::string IsMenuItemWithContextEnabled(const MessageObject& message);
