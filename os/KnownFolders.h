#pragma once

#include <optional>
#include <string>

namespace os {

/// The folders that the product finds by kind rather than by path. All lie under the root (os/Root.h).
enum class FolderKind { Applications, Library, Users, Documents, Desktop, ApplicationSupport, Downloads };

/// The machine's folders (`Local`) or the user's, below the home folder (`User`).
enum class FolderDomain { User, Local };

/// The folder of `kind` in `domain`, created when missing. Nothing when the domain has no such folder (the machine
/// keeps no Documents, Desktop or Downloads; the user no users folder) or it cannot be created.
std::optional<std::string> knownFolder(FolderKind kind, FolderDomain domain);

/// The path of the running program, and of the host application's bundle: the `mainBundle` setting, else the bundle
/// that holds the program ("X.app", when it lies in its Contents/MacOS), else the program's folder.
std::string executablePath();
std::string mainBundlePath();

}  // namespace os
