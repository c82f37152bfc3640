#pragma once

#include <string>
#include <vector>

#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "standins/Sandbox.h"

/// Puts the stand-in install-manager libraries where the library looks for them, each with the fixture that says
/// what is installed, and reads back the calls they were made.
class InstallManagers {
public:
  explicit InstallManagers(const standins::Sandbox& sandbox) : m_sandbox(sandbox) {}

  /// Where the first library is looked for last, and the second always.
  static std::string crailFolder() { return desktopCommon() + "/Crailbox"; }
  static std::string marlFolder() { return desktopCommon() + "/Core"; }

  /// `built` is "Crail.dylib" or "Crail-partial.dylib"; it is installed as "Crail.dylib" in `folder`.
  void installCrail(const std::string& fixture, const std::string& built = "Crail.dylib",
                    const std::string& folder = crailFolder()) const {
    m_sandbox.install(built, folder + "/Crail.dylib");
    setCrailFixture(fixture, folder);
  }
  /// Changes what an installed library answers; it reads its fixture at every call.
  void setCrailFixture(const std::string& fixture, const std::string& folder = crailFolder()) const {
    m_sandbox.writeFile(folder + "/fixture.xml", fixture);
  }
  void installMarl(const std::string& fixture, const std::string& built = "NorvuMarl.dylib") const {
    m_sandbox.install(built, marlFolder() + "/NorvuMarl.dylib");
    m_sandbox.writeFile(marlFolder() + "/fixture.xml", fixture);
  }

  /// The calls of one entry point, each with its request on one line, oldest first.
  static std::vector<std::string> calls(const std::string& folder, const std::string& entry) {
    std::vector<std::string> found;
    const std::string text = os::readFile(folder + "/calls.txt").value_or("");
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      if (line.starts_with(entry + '\t')) found.push_back(line.substr(entry.size() + 1));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return found;
  }

private:
  static std::string desktopCommon() {
    std::string folder;
    TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kDesktopCommon, folder);
    return folder;
  }

  const standins::Sandbox& m_sandbox;
};
