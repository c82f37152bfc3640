#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "os/ChildProcess.h"
#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "platform/xml/XmlReader.h"
#include "standins/host/ElevationExtension.h"
#include "standins/packageservice/PackageService.h"
#include "tests/apps/InstallManagers.h"
#include "tests/e2e/Interleavings.h"
#include "tests/e2e/SignedInHost.h"
#include "tests/e2e/StalledFinalize.h"
#include "tests/e2e/ThreadCount.h"
#include "tests/selfupdate/LauncherPackage.h"
#include "tests/support/Lines.h"
#include "tests/support/Processes.h"
#include "tests/support/Waiting.h"

namespace {

using standins::HostMessage;
using standins::UpdateService;

constexpr const char* kDesktopApp = "Applications/Utilities/Norvu Starloom/Orrin/Starloom.app/Contents/MacOS/Starloom";

/// A signed-in library whose package service offers 6.2.0 over the installed 6.1.0, whose delivery serves the
/// launcher package, and whose host runs the stand-in update service; the stand-in launcher is installed with the
/// desktop app. The sign-in's on-load check starts the update.
class SelfUpdateLauncherTest : public SignedInHostTest {
protected:
  SelfUpdateLauncherTest() {
    packages.useFrom(sandbox);
    managers.installMarl(
        "<Marl><package_installation_info><installed_package_element><name>TESSEL</name><version>6.1.0</version>"
        "</installed_package_element></package_installation_info></Marl>");
    std::string utilities;
    EXPECT_TRUE(TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kStarloomUtilities, utilities));
    sandbox.install("hearth-runnel",
                    utilities.substr(sandbox.root().size() + 1) + "/Utils/" + LauncherPackage::kExecutable);
    EXPECT_TRUE(package.serve(packages, {"LumoRunnel.marlx"}));
  }
  ~SelfUpdateLauncherTest() override {
    if (m_app) m_app->kill();
  }

  void startDesktopApp() {
    m_app = os::ChildProcess::start({sandbox.install("hearth-desktop-app", kDesktopApp), {}});
    ASSERT_TRUE(m_app);
  }
  UpdateService& updateService() { return host.elevation().updateService(); }
  bool desktopAppEnded() { return m_app && m_app->wait(os::Clock::now()).has_value(); }

  std::vector<HostMessage> screens() const {
    std::vector<HostMessage> found;
    for (const HostMessage& message : host.received()) {
      if (message.message == "SelfUpdateMessage") found.push_back(message);
    }
    return found;
  }
  /// The arguments that the last launcher process to start was given.
  std::vector<std::string> launcherArguments() const {
    return lines(os::readFile(sandbox.path("runnel-args.txt")).value_or(""));
  }
  std::optional<std::string> argument(const std::vector<std::string>& arguments, const std::string& prefix) const {
    const auto found = std::find_if(arguments.begin(), arguments.end(),
                                    [&](const std::string& each) { return each.starts_with(prefix); });
    return found == arguments.end() ? std::nullopt : std::optional(found->substr(prefix.size()));
  }

  /// Signs in with a launcher that never joins its pipes. At the real speed the launch step tries to join them for
  /// about a hundred seconds, holding the launcher's lock, which the cancel click takes on a host thread. The fallback
  /// launch runs that step on the launcher's thread, with the update's own machine at rest and so open to the click.
  /// Returns the click, checked to wait for the launch step.
  std::future<standins::HostReply> stallLaunchStep() {
    sandbox.writeFile("runnel-script.txt", "stall\n");
    updateService().setBehaviour(UpdateService::Behaviour::Fails);
    signIn();
    if (HasFatalFailure()) return {};
    EXPECT_TRUE(eventually([&] { return argument(launcherArguments(), "--fallbackUpdate=").has_value(); }))
        << "the fallback launcher never started";
    auto cancel = std::async(std::launch::async,
                             [&] { return host.send(HostMessage::toLibrary("onCancelClickDuringSelfUpdate")); });
    EXPECT_EQ(cancel.wait_for(500ms), std::future_status::timeout) << "the cancel did not wait for the launch step";
    return cancel;
  }
  /// Ends the stalled launchers, which outlive the library.
  void endLaunchers() const {
    for (const std::int64_t pid : pidsUnder(sandbox.root(), "Install")) ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(eventually([&] { return pidsUnder(sandbox.root(), "Install").empty(); }));
  }

  standins::PackageService packages{sandbox.root()};
  InstallManagers managers{sandbox};
  LauncherPackage package{sandbox};

private:
  std::optional<os::ChildProcess> m_app;
};

TEST_F(SelfUpdateLauncherTest, WithThePreferenceOnAndNoUITheUpdateRunsUnseenThroughTheServiceToTheQuit) {
  signIn();
  ASSERT_TRUE(host.waitForMessage("ForceQuit", 60s));
  ASSERT_TRUE(host.waitForMessage("Quit", 20s));
  const auto launches = updateService().launches();
  ASSERT_EQ(launches.size(), 1U);
  const std::vector<std::string>& service = launches[0];
  EXPECT_EQ(argument(service, "--autoUpdate="), "true");
  EXPECT_EQ(argument(service, "--closeWindow="), "true");
  const std::optional<std::string> packageFolder = argument(service, "--outGuidPath=");
  ASSERT_TRUE(packageFolder);
  EXPECT_TRUE(packageFolder->ends_with("/LumoRunnel/LumoRunnel")) << "the fetched, signed package: " << *packageFolder;

  // No update screen and no notice: only progress went to the web view.
  for (const HostMessage& screen : screens()) EXPECT_EQ(XmlReader(screen.xmlData).text("/data/screenType"), "PROGRESS");
  const std::vector<HostMessage> received = host.received();
  EXPECT_TRUE(std::none_of(received.begin(), received.end(),
                           [](const HostMessage& message) { return message.message == "ShowTrayNotification"; }));
  EXPECT_EQ(host.preference("com.norvu.orrin.container", "keepAppAlwaysUpToDate").value_or(""), "ON");

  // The service started the launcher of this run: a copy relaunches the app.
  ASSERT_TRUE(eventually([&] { return argument(launcherArguments(), "--mode=").value_or("") == "orrinLauncher"; }));
  const std::vector<std::string> relaunch = launcherArguments();
  EXPECT_EQ(argument(relaunch, "--outGuidPath="), packageFolder);
  EXPECT_EQ(argument(relaunch, "--tesselUpdated="), "true");
}

TEST_F(SelfUpdateLauncherTest, WhenTheServiceFailsATemporaryCopyRunsAsTheFallbackWithoutRelaunch) {
  updateService().setBehaviour(UpdateService::Behaviour::Fails);
  signIn();
  ASSERT_TRUE(host.waitForMessage("ForceQuit", 60s));
  const std::vector<std::string> arguments = launcherArguments();
  EXPECT_EQ(argument(arguments, "--fallbackUpdate="), "true");
  EXPECT_NE(argument(arguments, "--mode="), "orrinLauncher") << "no relaunch after a fallback";
  ASSERT_FALSE(arguments.empty());
  EXPECT_TRUE(arguments[0].ends_with("/Starloom Installer.app")) << "the copy's own path comes first";
}

TEST_F(SelfUpdateLauncherTest, AClickOnTheUpdateScreenRunsTheUpdateAndAUIThatIgnoresTheQuitIsEnded) {
  host.setPreference("com.norvu.orrin.container", "keepAppAlwaysUpToDate", "OFF");
  startDesktopApp();
  // An update screen shown by the start-up check holds the rest of the start back: no sign-in completes to the core.
  ASSERT_EQ(host.initialize(), 0);
  host.identity().storeSignedInUser({});
  host.send(HostMessage::toLibrary("BeginWorkflow", "<container/>"));
  std::optional<HostMessage> screen;
  for (std::size_t n = 1; !screen || XmlReader(screen->xmlData).text("/data/screenType") == "PROGRESS"; ++n) {
    screen = host.waitForMessage("SelfUpdateMessage", 20s, n);
    ASSERT_TRUE(screen) << "the update screen never showed";
  }
  EXPECT_EQ(XmlReader(screen->xmlData).text("/data/releaseNotesInfo/version"), "6.2.0");
  EXPECT_TRUE(updateService().launches().empty()) << "nothing starts before the click";

  // The screen goes out just before the machine parks to wait for the user; a click in between is dropped, as a
  // running machine drops every event, so the click is repeated until the update has begun.
  for (int click = 0; click < 5 && !host.waitForMessage("SUUpdateSelected", 0ms); ++click) {
    host.send(HostMessage::toLibrary("onInstallSelfUpdateClick"));
    if (host.waitForMessage("SUUpdateSelected", 2s)) break;
  }
  ASSERT_TRUE(host.waitForMessage("ForceQuit", 60s));
  ASSERT_TRUE(host.waitForMessage("Quit", 20s));
  const auto launches = updateService().launches();
  ASSERT_EQ(launches.size(), 1U);
  EXPECT_EQ(argument(launches[0], "--closeWindow="), "false") << "the update runs on the UI's screen";
  EXPECT_EQ(argument(launches[0], "--autoUpdate="), std::nullopt);
  EXPECT_EQ(host.preference("com.norvu.orrin.container", "keepAppAlwaysUpToDate").value_or(""), "OFF");
  ASSERT_TRUE(eventually([&] { return argument(launcherArguments(), "--mode=").value_or("") == "orrinLauncher"; }));
  EXPECT_TRUE(host.waitForMessage("QuitUI"));
  EXPECT_TRUE(eventually([&] { return desktopAppEnded(); })) << "the UI that stayed is killed";
}

TEST_F(SelfUpdateLauncherTest, FinalizeInTheMiddleOfAnUpdateReturnsAndTellsTheLauncherToCancel) {
  sandbox.writeFile(
      "runnel-script.txt",
      "send RUNNEL_STARTED\nexpect START_ORRIN_UPDATE\n"
      "send PROGRESS percent=30 isCancelEnabled=true IpcPackageUpdateStarted=true isComplete=false\neof\n");
  const int threadsBefore = threadCount();  // the stand-ins' own, all running by now
  signIn();
  ASSERT_TRUE(eventually([&] {
    const std::vector<HostMessage> shown = screens();
    return std::any_of(shown.begin(), shown.end(), [](const HostMessage& screen) {
      return XmlReader(screen.xmlData).text("/data/ProgressInfo/progressVal") == "30";
    });
  }));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(host.finalize(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; }))
      << threadCount() << " threads, " << threadsBefore << " before";
  std::optional<std::string> cancel;
  ASSERT_TRUE(eventually([&] { return (cancel = os::readFile(sandbox.path("runnel-received-2.xml"))).has_value(); }));
  EXPECT_EQ(XmlReader(*cancel).text("/message/action_type"), "CANCEL");
}

TEST_F(SelfUpdateLauncherTest, FinalizeEndsTheWaitForALauncherThatNeverJoinsItsPipesAndTheCancelQueuedBehindIt) {
  sandbox.setSettingJson("clockSpeed", "1");
  std::future<standins::HostReply> cancel = stallLaunchStep();
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_TRUE(libraryFinalizesWhileStalled(host, "a launcher that never joins its pipes, a cancel behind it"));
  EXPECT_EQ(cancel.wait_for(kStalledFinalizeMargin), std::future_status::ready);
  endLaunchers();
  EXPECT_EQ(host.finalize(), 0);
}

TEST_F(SelfUpdateLauncherTest, RandomSendersFinalizeAndInitializeWhileTheLaunchStepWaitsForALauncherThatNeverJoins) {
  sandbox.setSettingJson("clockSpeed", "1");
  Interleaving interleaving(host);
  std::future<standins::HostReply> cancel;
  const auto ended = [&] {
    if (cancel.valid()) {
      EXPECT_EQ(cancel.wait_for(kStalledFinalizeMargin), std::future_status::ready);
    }
    endLaunchers();
  };
  const auto longest = interleaving.runAll(
      5000, interleavings(1), [&] { cancel = stallLaunchStep(); },
      [&] { return cancel.wait_for(0s) == std::future_status::timeout; },
      [&] {
        ended();
        // The next run's launcher is to be told from this one.
        std::remove(sandbox.path("runnel-args.txt").c_str());
      });
  ended();
  addFinalizeFigure("random interleavings, a launcher that never joins its pipes", longest);
}

}  // namespace
