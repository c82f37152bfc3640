#include "os/WindowServer.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <list>
#include <mutex>

#include "os/FileContents.h"
#include "os/Immortal.h"
#include "os/ProcessTable.h"
#include "os/Root.h"
#include "os/Settings.h"

namespace fs = std::filesystem;

namespace os {
namespace {

std::string applicationsFolder() {
  return underRoot("/var/run/applications");
}

std::string announcementOf(pid_t pid) {
  return applicationsFolder() + "/" + std::to_string(pid);
}

std::string frontFile() {
  return applicationsFolder() + "/front";
}

struct Windows {
  std::mutex mutex;        // guards the list and every window in it
  std::list<Window> list;  // a window keeps its address while others close
};

Windows& allWindows() {
  static Immortal<Windows> instance;
  return *instance;
}

}  // namespace

std::optional<RunningApplication> runningApplication(pid_t pid) {
  if (pid <= 0 || !processEntry(pid)) return std::nullopt;
  // The executable's path, a newline, and the display name.
  const auto text = readFile(announcementOf(pid));
  if (!text) return std::nullopt;
  const auto newline = text->find('\n');
  RunningApplication application{.pid = pid, .executablePath = text->substr(0, newline)};
  if (newline != std::string::npos) application.displayName = text->substr(newline + 1);
  // An id that was used again by another program is not that application.
  if (executablePath(pid) != application.executablePath) return std::nullopt;
  return application;
}

bool announceApplication(const std::string& executablePath, const std::string& displayName) {
  std::error_code error;
  fs::create_directories(applicationsFolder(), error);
  return writeFileAtomically(announcementOf(::getpid()), executablePath + "\n" + displayName);
}

bool activateApplication(pid_t pid) {
  return runningApplication(pid) && writeFileAtomically(frontFile(), std::to_string(pid));
}

std::optional<pid_t> frontApplication() {
  const auto text = readFile(frontFile());
  pid_t pid = 0;
  if (!text || std::from_chars(text->data(), text->data() + text->size(), pid).ec != std::errc{}) return std::nullopt;
  if (!runningApplication(pid)) return std::nullopt;
  return pid;
}

std::optional<Screen> mainScreen() {
  const auto current = settings();
  const auto& frame = current->screenFrame;
  if (frame.size() != 4) return std::nullopt;
  return Screen{{frame[0], frame[1], frame[2], frame[3]}, current->screenDpi};
}

Window* createWindow(const Rectangle& frame, const std::string& title) {
  const std::lock_guard lock(allWindows().mutex);
  return &allWindows().list.emplace_back(Window{.frame = frame, .title = title});
}

void closeWindow(void* window) {
  if (!window) return;
  const std::lock_guard lock(allWindows().mutex);
  allWindows().list.remove_if([window](const Window& open) { return &open == window; });
}

std::vector<Window> windows() {
  const std::lock_guard lock(allWindows().mutex);
  return {allWindows().list.begin(), allWindows().list.end()};
}

void updateWindow(void* window, const std::function<void(Window&)>& change) {
  if (!window) return;
  const std::lock_guard lock(allWindows().mutex);
  change(*static_cast<Window*>(window));
}

}  // namespace os
