#pragma once

#include <string>
#include <vector>

namespace norvu::Hearthcore {

/// Facts about the desktop app and a few actions on it. Stateless; any thread may call it.
// PENDING: the platform string, the localized texts, the launcher and product versions, the proxy dialog and the
// self-update analytics
class HearthcoreCommonUtils {
public:
  enum AppToBeLaunched : int { kInstaller = 0, kDesktopApp = 1 };

  /// The bundle of the app or of its installer; true, with `path` written, when it exists.
  static bool GetAppPath(std::string& path, AppToBeLaunched app);
  /// The installed desktop-app version as the host knows it; "" when it gives none.
  static std::string getOrrinVersionInstalledOnMachine();
  static bool isStarloomRunning();
  /// True when the current user runs the desktop app's executable.
  static bool isStarloomExecutableRunning();
  /// Starts the desktop app with the host's command-line options, less `excludedArguments` and the two options of
  /// a start at login. With `waitForUILaunch` it then waits up to about 5 s for the UI to report in. False when the
  /// executable is missing or cannot be started; then the host process is told of the corruption.
  static bool launchStarloom(std::vector<std::string> arguments, bool waitForUILaunch,
                             const std::vector<std::string>& excludedArguments);
};

}  // namespace norvu::Hearthcore
