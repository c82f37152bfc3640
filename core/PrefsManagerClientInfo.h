#pragma once

#include <string>

/// Who asks the preferences extension, and for which namespace.
struct PrefsManagerClientInfo {
  std::string clientAppletID;
  std::string clientAppletVersion;
  std::string clientInstanceID;
  std::string prefsAppletID;
  std::string prefsAppletVersion;
  std::string prefsNamespace;
  /// Decides how the extension stores the namespace's values, so it must not change between runs.
  bool encrypted = false;
};
