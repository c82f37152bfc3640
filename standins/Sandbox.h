#pragma once

#include <map>
#include <string>
#include <string_view>

namespace standins {

/// A fresh temporary root for the library, named in this process's environment, which is also cleared of proxy
/// variables. Create it before any thread. Its destructor kills what still runs from under it and removes it.
class Sandbox {
public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return m_root; }
  /// `relative` under the root.
  std::string path(std::string_view relative) const;

  // Both take a path under the root or an absolute one, create the folders above it, and return it in full.
  std::string writeFile(std::string_view file, std::string_view contents) const;
  /// Copies `builtFile(name)` to `file`.
  std::string install(const std::string& name, std::string_view file) const;

  // Each changes one key of settings.json, and reloads the settings of this program. A library that was loaded with
  // dlopen reads them at its next `initialize`.
  void setSetting(const std::string& key, const std::string& text);
  void setSetting(const std::string& key, int number);
  void setSettingJson(const std::string& key, const std::string& json);

private:
  std::string prepare(std::string_view file) const;

  std::string m_root;
  std::map<std::string, std::string> m_settings;
};

/// The host application's bundle under the root, and the main web view's page in it, which the stand-in host puts
/// there.
inline constexpr const char* kHostBundle = "Applications/Hearth Host.app";
inline constexpr const char* kHostPagePath =
    "Applications/Hearth Host.app/Contents/Resources/resources/legacy/host/host.html";

/// The path of a program or shared object of this build: "libhearthcore.so".
std::string builtFile(const std::string& name);

}  // namespace standins
