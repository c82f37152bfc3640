#pragma once

#include <string>
#include <vector>

// The desktop app, as the notification-centre and icon handlers need it.
// PENDING: a private copy of the apps folder's running check and launch; fold into HearthcoreCommonUtils there.
namespace StarloomApp {

/// Where the desktop app's executable lies, under the root.
std::string executablePath();

/// Whether a process of ours runs the desktop app's executable.
bool isStarloomRunning();

/// Starts the desktop app with `arguments` followed by the host's own command-line options, except those that
/// describe this launch only and those equal to an entry of `excluded`, "--showwindow=false" or
/// "--onOSstartup=true". Does not wait for its UI. False, with a level-50 line, when it cannot be started; then the
/// host process is told of the corruption.
bool launchStarloom(std::vector<std::string> arguments, const std::vector<std::string>& excluded = {});

}  // namespace StarloomApp
