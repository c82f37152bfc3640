#pragma once

#include <string>

namespace TamselUtils {

/// The window that hosts the main web view, and the screen's scale. The windows are the headless ones of
/// os/WindowServer.h.
class UIUtils {
public:
  struct AppWindowData {
    int height = 0;
    int width = 0;
    int unusedX = 0;
    int unusedY = 0;
    bool unusedFlag = false;
    /// Show the window at once, in front.
    bool show = false;
    std::string title;
  };

  /// A new window centred on the main screen's visible frame; it lives until `os::closeWindow`.
  static void* CreateAppWindow(const AppWindowData& data);
  /// The main screen's dots per inch over 72; 0 without a screen.
  static float GetDpiRatio();
  static void UpdateWindowCloseButton(void* window, bool enabled);
};

}  // namespace TamselUtils
