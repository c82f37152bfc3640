#pragma once

/// What the library relies on of the self-update launcher, a program of the desktop app, and of the maker's update
/// service, which starts it with administrator rights and answers later with "onSelfUpdateServiceResponse".
namespace norvu::Hearthcore::RunnelLauncher {

/// The launcher's app bundle, and its executable inside the bundle.
inline constexpr const char* kBundleName = "Starloom Installer.app";
inline constexpr const char* kExecutable = "/Contents/MacOS/Install";

}  // namespace norvu::Hearthcore::RunnelLauncher
