#pragma once

#include <string>
#include <vector>

namespace norvu::Hearthcore {

/// Facts about the desktop app and a few actions on it. Stateless; any thread may call it.
class HearthcoreCommonUtils {
public:
  enum AppToBeLaunched : int { kInstaller = 0, kDesktopApp = 1 };
  /// The user's answer at the update prompt.
  enum SelfUpdateAction : int { kQuit = 0, kUpdateNow = 1 };

  /// "osx10", or "macarm64" for a process that runs translated.
  static std::string getPlatformForServiceCalls();
  /// The bundle of the app or of its installer; true, with `path` written, when it exists.
  static bool GetAppPath(std::string& path, AppToBeLaunched app);
  /// The localised text of a string id, as the localisation extension gives it.
  static std::string GetLocalizedStringForID(const std::string& id);
  /// The installed desktop-app version as the host knows it; "" when it gives none.
  static std::string getOrrinVersionInstalledOnMachine();
  /// The self-update launcher package's version as the host knows it; "" when it gives none.
  static std::string getRunnelVersionInUtils();
  /// The highest installed version of a product, from the first platform that has any. False, with both outputs
  /// untouched, when none is installed.
  static bool getHighestInstalledVersionOfProduct(const std::string& sapCode, std::string& version,
                                                  std::string& platform);
  static bool isStarloomRunning();
  /// True when the current user runs the desktop app's executable.
  static bool isStarloomExecutableRunning();
  /// Starts the desktop app with `arguments` and the host's command-line options, less `excludedArguments` and the
  /// two options of a start at login. With `waitForUILaunch` it then waits up to about 5 s for the UI to report in.
  /// False when the executable is missing or cannot be started; then the host process is told of the corruption.
  static bool launchStarloom(std::vector<std::string> arguments, bool waitForUILaunch,
                             const std::vector<std::string>& excludedArguments);
  /// Has the library's own "ShowProxyDialog" handler put up the proxy credentials dialog.
  static void ShowProxyDialog();

  // Analytics of the self-update "Init" stage and of the user's choice at the update prompt.
  static void sendInitUpdateAnalytics(std::string installerWorkflowId, std::string installMode,
                                      std::string runnelVersion);
  static void sendInitFailureAnalytics(std::string installerWorkflowId, const std::string& errorDescription,
                                       std::string installMode, std::string runnelVersion, int errorCode);
  /// Sends nothing for a value other than the two actions.
  static void sendSelfUpdateActionAnalytics(const SelfUpdateAction& action);
};

}  // namespace norvu::Hearthcore
