#pragma once

#include <atomic>
#include <mutex>
#include <string>

/// The items of the container's settings menu, and the two quit sequences: `uiQuit` closes the container UI while
/// the library goes on, `blQuit` shuts the library down and asks the host process to quit.
///
/// Any thread may call it. `blQuit` holds the quit lock over the test of the quitting flag, the panels' vote and the
/// setting of the flag, so one request at a time gets past it; a request made from inside the vote, on the voting
/// thread, is refused at once instead of waiting for itself.
class UniversalSettingsMenuHandler {
public:
  UniversalSettingsMenuHandler() = default;

  void handleMenuItemClick(const std::string& itemId);
  bool sendAnalytics(const std::string& itemId);
  void goOffline();
  void manageAccount();
  void openLogCollectorLink();
  void help();
  void openAsWindow();
  bool uiQuit(const std::string& xml);
  /// True when the library was shut down; false when the panels refused or a quit is under way.
  bool blQuit(const std::string& xml);

  /// How many one-second checks the companion process gets to end, before and after it is killed; tests shorten it.
  static inline std::atomic<int> companionTries = 5;

private:
  std::recursive_mutex m_quitMutex;
  bool m_voting = false;  // guarded by m_quitMutex: a request on the voting thread itself
};
