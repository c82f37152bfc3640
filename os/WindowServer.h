#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a desktop session offers, headless. Applications announce themselves in files under the root
// (var/run/applications/PID), so any process can see which they are and which is in front; windows and the
// screen belong to this process and are plain records that tests can look at.
namespace os {

struct RunningApplication {
  pid_t pid = 0;
  std::string executablePath;
  /// The name that the application shows; may be empty.
  std::string displayName;
};

/// The application with that id, when it announced itself and still runs.
std::optional<RunningApplication> runningApplication(pid_t pid);
/// Announces the calling process as an application.
bool announceApplication(const std::string& executablePath, const std::string& displayName);
/// Puts the application in front of the others; false when it is not one.
bool activateApplication(pid_t pid);
/// The application in front, when it still runs.
std::optional<pid_t> frontApplication();

struct Rectangle {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rectangle&) const = default;
};

/// The main screen from the settings `screenFrame` (x, y, width, height of its visible part) and `screenDpi`;
/// nothing when the machine has none.
struct Screen {
  Rectangle visibleFrame;
  double dotsPerInch = 0;
};
std::optional<Screen> mainScreen();

/// A window of this process. Any thread may use it until its owner closes it.
struct Window {
  Rectangle frame;
  std::string title;
  bool visible = false;
  bool key = false;
  bool closeButtonEnabled = true;
};

/// A new window, which lives until it is closed.
Window* createWindow(const Rectangle& frame, const std::string& title);
/// Closes a window made by `createWindow`; the pointer is invalid from then on. Does nothing for null.
void closeWindow(void* window);
/// Copies of the windows made so far, oldest first.
std::vector<Window> windows();
/// Changes a window under the lock that guards them all; `change` must not call back in here.
void updateWindow(void* window, const std::function<void(Window&)>& change);

}  // namespace os
