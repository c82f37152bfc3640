#pragma once

#include <string>

class MessageObject;

// Handlers of the panels, tabs, the main window, its load events, the user's profile and the elevation prompt.
// Each runs on the thread that called processMessage.

/// The menus of all panels under `PanelMenuLists`; "" while another request collects them.
std::string GetPanelMenuList(const MessageObject& message);
/// Hands the tab request to the web UI; "true".
std::string ShowTab(const MessageObject& message);
std::string ShowTabSilently(const MessageObject& message);
/// Runs the named message's own handler, then sends it to the core, the panels and the page; "false" on a bad
/// payload.
std::string BroadCastMessageToAllPanels(const MessageObject& message);
std::string FreezePanels(const MessageObject& message);
std::string OrrinVisibilityChange(const MessageObject& message);
/// Starts the desktop app when it is not running, then asks the container to show its window; "true".
std::string ShowContainerWindow(const MessageObject& message);
// The container's answers, unchanged.
std::string GetWindowState(const MessageObject& message);
std::string IsWindowVisible(const MessageObject& message);
std::string IsOrrinVisible(const MessageObject& message);
/// A load event of a web view, for the browser it belongs to; "true".
std::string BrowserLoadEvent(const MessageObject& message);
std::string BrowserLoadError(const MessageObject& message);
/// The signed-in user's profile XML, or "".
std::string GetUserProfileXml(const MessageObject& message);
std::string ShowUserProfilePic(const MessageObject& message);
std::string ClearPrefCache(const MessageObject& message);
/// Asks the elevation extension for the desktop app's helper and calls the requesting applet back with the result.
std::string showForcefulPrompt(const MessageObject& message);
