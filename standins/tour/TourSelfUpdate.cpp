#include "standins/tour/TourSelfUpdate.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/FileUtils.h"
#include "platform/xml/XmlReader.h"
#include "standins/Sandbox.h"
#include "standins/host/ElevationExtension.h"
#include "standins/host/Host.h"
#include "standins/packageservice/PackageService.h"

namespace tour {
namespace {

using namespace std::chrono_literals;
using standins::Host;
using standins::HostMessage;

std::string folderOf(TamselUtils::FileUtils::PathType type) {
  std::string folder;
  TamselUtils::FileUtils::GetDirectoryPath(type, folder);
  return folder;
}

/// What the install manager says is installed: the desktop app at `version`.
void installDesktopApp(const standins::Sandbox& sandbox, const std::string& version) {
  sandbox.writeFile(folderOf(TamselUtils::FileUtils::kDesktopCommon) + "/Core/fixture.xml",
                    "<Marl><package_installation_info><installed_package_element><name>TESSEL</name><version>" +
                        version + "</version></installed_package_element></package_installation_info></Marl>");
}

std::size_t countOf(const Host& host, const std::string& name) {
  std::size_t count = 0;
  for (const HostMessage& message : host.received()) count += message.message == name ? 1 : 0;
  return count;
}

/// The next message of this name that the host is sent from now on, if it comes in time.
std::optional<HostMessage> next(Host& host, const std::string& name, std::size_t seen,
                                std::chrono::milliseconds timeout) {
  return host.waitForMessage(name, timeout, seen + 1);
}

std::size_t loggedCount(const Host& host, const std::string& text) {
  std::size_t count = 0;
  for (const auto& line : host.logLines()) count += line.text == text ? 1 : 0;
  return count;
}

/// Starts the library and signs the user in, until sign-in has settled and the periodic work has begun; "" or why
/// that failed.
std::string startSignedIn(Host& host) {
  constexpr const char* kSignedIn = "CurrentSignInState - SIGNED_IN_STATE";
  const std::size_t completions = countOf(host, "SignInComplete");
  const std::size_t quitEnabled = countOf(host, "EnableQuit");
  const std::size_t periodic = countOf(host, "SendInitStats");
  const std::size_t settled = loggedCount(host, kSignedIn);
  if (host.initialize() != 0) return "initialize did not return 0";
  host.identity().storeSignedInUser({});
  host.send(HostMessage::toLibrary("BeginWorkflow", Host::commandLine()));
  for (std::size_t n = completions;; ++n) {
    const auto complete = next(host, "SignInComplete", n, 20s);
    if (!complete) return "the sign-in never completed";
    if (complete->targetType == "Core") break;
  }
  if (!next(host, "EnableQuit", quitEnabled, 20s)) return "quitting was never enabled";
  if (!next(host, "SendInitStats", periodic, 20s)) return "the periodic work never began";
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (loggedCount(host, kSignedIn) == settled) {
    if (std::chrono::steady_clock::now() > until) return "the sign-in never settled";
    std::this_thread::sleep_for(10ms);
  }
  return "";
}

/// The percentages of the progress screens, in the order shown, each once in a row.
std::vector<std::string> progressShown(const Host& host) {
  std::vector<std::string> shown;
  for (const HostMessage& message : host.received()) {
    if (message.message != "SelfUpdateMessage") continue;
    const XmlReader screen(message.xmlData);
    if (screen.text("/data/screenType") != "PROGRESS") continue;
    std::string percent = screen.text("/data/ProgressInfo/progressVal");
    if (shown.empty() || shown.back() != percent) shown.push_back(std::move(percent));
  }
  return shown;
}

}  // namespace

Outcome selfUpdateThroughTheLauncher(Day& day) {
  Host& host = *day.host;
  standins::Sandbox& sandbox = day.sandbox;
  day.packages = std::make_unique<standins::PackageService>(day.identity->authority());
  day.packages->useFrom(sandbox);
  sandbox.install("NorvuMarl.dylib", folderOf(TamselUtils::FileUtils::kDesktopCommon) + "/Core/NorvuMarl.dylib");
  installDesktopApp(sandbox, "6.1.0");
  sandbox.install("hearth-runnel", folderOf(TamselUtils::FileUtils::kStarloomUtilities) +
                                       "/Utils/Starloom Installer.app/Contents/MacOS/Install");

  // The library reads where the package service is when it starts.
  if (host.finalize() != 0) return failed("finalize did not return 0");
  const std::size_t forced = countOf(host, "ForceQuit");
  const std::size_t quits = countOf(host, "Quit");
  if (std::string failure = startSignedIn(host); !failure.empty()) return failed(failure);
  // The launcher's progress as the update screen gets it, until the update asks the app to quit.
  std::size_t printed = 0;
  const auto until = std::chrono::steady_clock::now() + 30s;
  for (bool quitting = false; !quitting;) {
    quitting = next(host, "ForceQuit", forced, 20ms).has_value();
    const std::vector<std::string> shown = progressShown(host);
    for (; printed < shown.size(); ++printed) day.progress(shown[printed] + "% ");
    if (!quitting && std::chrono::steady_clock::now() > until) return failed("the update never asked the app to quit");
  }
  if (!next(host, "Quit", quits, 20s)) return failed("the host process was not told to quit");
  if (host.elevation().updateService().launches().empty()) {
    return failed("the update service was never asked to start the launcher");
  }
  const std::vector<std::string> shown = progressShown(host);
  if (shown.empty() || shown.back() != "100") return failed("the progress did not reach 100%");

  // The app is now the new one; the library starts on it and finds nothing more to install.
  if (host.finalize() != 0) return failed("finalize after the update did not return 0");
  installDesktopApp(sandbox, "6.2.0");
  if (std::string failure = startSignedIn(host); !failure.empty()) return failed(failure + " after the update");
  return Outcome{"", "installed, started on 6.2.0"};
}

}  // namespace tour
