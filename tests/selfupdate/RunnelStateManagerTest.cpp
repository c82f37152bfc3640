#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/HearthcoreCommonUtils.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "os/ChildProcess.h"
#include "os/Clock.h"
#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/RunnelStateManager.h"
#include "tests/selfupdate/SelfUpdateFixture.h"
#include "tests/support/Lines.h"
#include "tests/support/XmlMatchers.h"

using namespace norvu::Hearthcore;

namespace {

constexpr const char* kDesktopApp = "Applications/Utilities/Norvu Starloom/Orrin/Starloom.app/Contents/MacOS/Starloom";
constexpr const char* kProxyPassword = "pr0xy-s3cret";

const std::string kStart = "send RUNNEL_STARTED\nexpect START_ORRIN_UPDATE\n";
const std::string kFinish =
    "send PROGRESS percent=100 isCancelEnabled=false IpcPackageUpdateStarted=true isComplete=true\nsend QUIT\neof\n";

}  // namespace

/// The launcher side of an update against the stand-in launcher, installed with the desktop app, and an update
/// service that this test plays: it starts the launcher it is asked for from another thread and answers later, or
/// never. The desktop app's UI runs unless a test stops it.
class RunnelStateManagerTest : public SelfUpdateTest, protected RunnelStateManager {
protected:
  RunnelStateManagerTest() {
    os::Clock::setSpeed(10);
    std::string folder;
    EXPECT_TRUE(TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kStarloomUtilities, folder));
    launcherExecutable = sandbox.install("hearth-runnel", folder.substr(sandbox.root().size() + 1) +
                                                              "/Utils/Starloom Installer.app/Contents/MacOS/Install");
    respond("sendMessageToService", [this](const Sent& sent) {
      if (serviceAnswers) answerLater(sent.xmlData);
      return std::string("true");
    });
    respond("IsYarrowVisible", [](const Sent&) { return std::string("true"); });
    m_app = os::ChildProcess::start({sandbox.install("hearth-desktop-app", kDesktopApp), {}});
    EXPECT_TRUE(m_app && eventually([] { return HearthcoreCommonUtils::isStarloomRunning(); }));
  }
  void TearDown() override {
    if (m_service.joinable()) m_service.join();
    stopCommunication();
    if (m_app) m_app->kill();
    SelfUpdateTest::TearDown();
  }

  bool sentEventually(const std::string& name) const {
    return eventually([&] { return count(name) > 0; });
  }
  std::size_t errorScreens() const {
    const auto sent = host.sent("SelfUpdateMessage");
    return std::count_if(sent.begin(), sent.end(),
                         [](const Sent& each) { return XmlReader(each.xmlData).text("/data/status") == "error"; });
  }
  void stopDesktopAppForTest() {
    m_app->kill();
    m_app.reset();
    ASSERT_TRUE(eventually([] { return !HearthcoreCommonUtils::isStarloomRunning(); }));
  }

  void script(const std::string& text) { sandbox.writeFile("runnel-script.txt", text); }

  /// Starts the launcher as the update service would, once the request is awaited, and says so.
  void answerLater(const std::string& request) {
    const std::vector<std::string> arguments = XmlReader(request).texts("//cmdArgs/cmdArg");
    if (m_service.joinable()) m_service.join();
    m_service = std::thread([this, arguments] {
      serviceArguments = arguments;
      if (!eventually([this] { return m_threadState == THREAD_WAITING_FOR_SERVICE; })) return;
      m_launcher = os::ChildProcess::start({launcherExecutable, arguments});
      std::string answer = "<output><retCode>Success</retCode><errCode>0</errCode></output>";
      handleServiceResponse(answer);
    });
  }

  void startRun() { initiateRunnelCommunication(""); }

  /// The payloads of the update screen's messages, oldest first.
  std::vector<std::string> screenMessages() const {
    std::vector<std::string> found;
    for (const Sent& sent : host.sent("SelfUpdateMessage")) found.push_back(sent.xmlData);
    return found;
  }
  static std::string at(const std::string& xml, const std::string& query) { return XmlReader(xml).text(query); }
  /// Waits for an error screen and gives its payload.
  std::optional<std::string> errorScreen() {
    std::optional<std::string> found;
    (void)eventually([&] {
      for (const Sent& sent : host.sent("SelfUpdateMessage")) {
        if (XmlReader(sent.xmlData).text("/data/status") == "error") found = sent.xmlData;
      }
      return found.has_value();
    });
    return found;
  }
  bool showedPercent(int percent) {
    return eventually([&] {
      for (const std::string& screen : screenMessages()) {
        if (at(screen, "/data/ProgressInfo/progressVal") == std::to_string(percent)) return true;
      }
      return false;
    });
  }
  std::string received(int n) const {
    std::optional<std::string> text;
    (void)eventually([&] {
      return (text = os::readFile(sandbox.path("runnel-received-" + std::to_string(n) + ".xml"))).has_value();
    });
    return text.value_or("");
  }
  std::vector<std::string> launcherArguments() const {
    std::optional<std::string> text;
    (void)eventually([&] { return (text = os::readFile(sandbox.path("runnel-args.txt"))).has_value(); });
    return lines(text.value_or(""));
  }

  /// Runs an update to its progress with a launcher that then stops reading, and fills the pipe to it so that not
  /// even a header fits any more: every write waits for room from then on.
  void runToALauncherThatStoppedReading() {
    os::Clock::setSpeed(1);  // a write then waits its real 30 s
    script(kStart + "send PROGRESS percent=30 isCancelEnabled=true IpcPackageUpdateStarted=true isComplete=false\n" +
           "hang\n");
    startRun();
    ASSERT_TRUE(showedPercent(30));
    CommunicationBridge::CBPacket filler;
    filler.type = CommunicationBridge::kXmlMessagePacket;
    filler.data = std::string(65536 - 5 - 12 - 1, 'x');
    ASSERT_EQ(m_commBridge->CBWritePacket(filler), 0);
  }
  static std::chrono::duration<double> since(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start;
  }

  std::string launcherExecutable;
  bool serviceAnswers = true;
  std::vector<std::string> serviceArguments;

private:
  std::optional<os::ChildProcess> m_app;
  std::optional<os::ChildProcess> m_launcher;
  std::thread m_service;
};

TEST_F(RunnelStateManagerTest, AServiceStartedUpdateRunsToTheQuitAndRelaunchesThroughACopy) {
  preference = "ON";
  machine().readPrefAndUpdateService();
  context->m_selfUpdateRequestParams.set({{"b", "2"}, {"a", "1"}});
  script(kStart + "send PROGRESS percent=1 isCancelEnabled=true IpcPackageUpdateStarted=false isComplete=false\n" +
         "send PROGRESS percent=40 isCancelEnabled=true IpcPackageUpdateStarted=true isComplete=false\n" + kFinish);
  // A package whose launcher the maker did not sign is neither run nor passed on.
  sandbox.install("hearth-runnel", "package/Starloom Installer.app/Contents/MacOS/Install");
  initiateRunnelCommunication(sandbox.path("package"));
  ASSERT_TRUE(sentEventually("ForceQuit"));
  EXPECT_TRUE(hasRunnelCommunicationStopped());

  ASSERT_GE(serviceArguments.size(), 14U);
  EXPECT_EQ(serviceArguments[0], "--tesselUpdated=true");
  EXPECT_EQ(serviceArguments[5], "--autoUpdate=true");
  EXPECT_EQ(serviceArguments[8], "--outGuidPath=") << "the unsigned package is not passed on";
  EXPECT_EQ(std::vector<std::string>(serviceArguments.end() - 2, serviceArguments.end()),
            (std::vector<std::string>{"--a=1", "--b=2"}));
  EXPECT_THAT(received(1), XmlAt("/message/name", "START_ORRIN_UPDATE"));

  // Progress is never shown below 2 %, and the last one says that the launcher has finished.
  const std::vector<std::string> screens = screenMessages();
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(at(screens.front(), "/data/ProgressInfo/progressVal"), "2");
  EXPECT_TRUE(showedPercent(40));
  EXPECT_EQ(at(screens.back(), "/data/status"), "success");
  EXPECT_FALSE(std::any_of(screens.begin(), screens.end(), [](const std::string& screen) {
    return at(screen, "/data/ProgressInfo/progressVal") == "1";
  }));

  const auto quit = host.sent("ForceQuit");
  ASSERT_EQ(quit.size(), 1U);
  EXPECT_FALSE(quit[0].isAsync);
  EXPECT_EQ(quit[0].targetID, "ZetHearth_core");
  EXPECT_EQ(quit[0].targetInstanceID, "hearth-1");
  EXPECT_THAT(quit[0].xmlData, XmlAt("/message/sendQuitAnalytics", "false"));
  EXPECT_THAT(quit[0].xmlData, XmlAt("/message/data/noQuitDialog", "true"));
  const auto stored = host.sent("SetValue");
  ASSERT_FALSE(stored.empty());
  EXPECT_THAT(stored.back().xmlData, testing::HasSubstr("keepAppAlwaysUpToDate"));
  EXPECT_THAT(stored.back().xmlData, testing::HasSubstr("ON"));
  EXPECT_THAT(stored.back().xmlData, XmlAt("//persist", "true"));

  // The service started this launcher: a copy in the fixed folder, kept to this user, relaunches the app.
  std::vector<std::string> relaunch;
  ASSERT_TRUE(
      eventually([&] { return !(relaunch = launcherArguments()).empty() && relaunch[0] == "--mode=orrinLauncher"; }));
  const std::string copy = sandbox.path("tmp/F14F3523-433D-4E0E-A5DF-0C0AFD3377665/Starloom Installer.app");
  EXPECT_EQ(relaunch,
            (std::vector<std::string>{"--mode=orrinLauncher", copy, "--tesselUpdated=true", "--closeWindow=true",
                                      "--outGuidPath=", "--a=1", "--b=2", "--selfDelete=" + copy, "--userGuid="}));
  struct stat folder {};
  ASSERT_EQ(::lstat(sandbox.path("tmp/F14F3523-433D-4E0E-A5DF-0C0AFD3377665").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700U);
}

TEST_F(RunnelStateManagerTest, AServiceThatNeverAnswersGivesWayToATemporaryCopyWithoutRelaunch) {
  serviceAnswers = false;
  script(kStart + kFinish);
  startRun();
  ASSERT_TRUE(sentEventually("ForceQuit"));
  EXPECT_TRUE(log.contains("Inside RunnelStateManager::ThreadProc timed out"));
  const std::vector<std::string> arguments = launcherArguments();
  ASSERT_GE(arguments.size(), 6U);
  EXPECT_EQ(arguments[5], "--fallbackUpdate=true");
  EXPECT_NE(arguments[0], "--mode=orrinLauncher") << "a fallback run starts no relaunch";
  EXPECT_TRUE(log.contains("the relaunch mode of Runnel is not used"));
}

TEST_F(RunnelStateManagerTest, ACancelMidInstallReachesTheLauncherAndASecondUpdateWorks) {
  script(kStart + "send PROGRESS percent=30 isCancelEnabled=true IpcPackageUpdateStarted=true isComplete=false\n" +
         "expect USER_ACTION\nexit 0\n");
  startRun();
  ASSERT_TRUE(showedPercent(30));
  cancelCurrentInstallation();
  EXPECT_THAT(received(2), XmlAt("/message/action_type", "CANCEL"));
  ASSERT_TRUE(eventually([this] { return hasRunnelCommunicationStopped(); }));
  // The update screen is shown again as before the update.
  ASSERT_TRUE(eventually([this] { return at(screenMessages().back(), "/data/screenType") != "PROGRESS"; }));
  cancelCurrentInstallation();
  EXPECT_TRUE(log.contains("Thread is stopped or cancel is already going on so how can it get cancelled"));

  std::filesystem::remove(sandbox.path("runnel-received-1.xml"));
  script(kStart + kFinish);
  startRun();
  EXPECT_TRUE(sentEventually("ForceQuit"));
}

TEST_F(RunnelStateManagerTest, ACancelShowsTheUpdateScreenWhileHostThreadsFetchItsVersionAndNotes) {
  service.addRelease("6.2.0", R"({"notes": ["Faster"]})");
  ASSERT_EQ(machine().downloadVersionXml(), 0);
  script(kStart + "send PROGRESS percent=30 isCancelEnabled=true IpcPackageUpdateStarted=true isComplete=false\n" +
         "expect USER_ACTION\nexit 0\n");
  startRun();
  ASSERT_TRUE(showedPercent(30));
  // Two host threads ask for the version and the notes over and over.
  std::atomic<int> versions = 0;
  std::atomic<int> notes = 0;
  std::jthread versionThread([&](const std::stop_token& stop) {
    for (; !stop.stop_requested(); ++versions) EXPECT_NE(machine().getApplicationXML(), "");
  });
  std::jthread notesThread([&](const std::stop_token& stop) {
    for (; !stop.stop_requested(); ++notes) EXPECT_EQ(machine().getReleaseNotes(), 0);
  });
  ASSERT_TRUE(eventually([&] { return versions > 0 && notes > 0; }));
  cancelCurrentInstallation();
  ASSERT_TRUE(eventually([this] { return hasRunnelCommunicationStopped(); }));
  ASSERT_TRUE(eventually([this] { return at(screenMessages().back(), "/data/screenType") == "RELEASE_NOTES"; }));
  versionThread = {};
  notesThread = {};
  EXPECT_EQ(at(screenMessages().back(), "/data/releaseNotesInfo/version"), "6.2.0");
}

TEST_F(RunnelStateManagerTest, ACancelBeforeTheAcknowledgementClosesThePipesAndEndsInBoundedTime) {
  script("hang\n");
  startRun();
  ASSERT_TRUE(eventually([this] { return m_currentState == CHECK_ACK_STATE && m_threadState == THREAD_RUNNING; }));
  cancelCurrentInstallation();
  EXPECT_TRUE(eventually([this] { return hasRunnelCommunicationStopped(); }));
  EXPECT_FALSE(os::readFile(sandbox.path("runnel-received-1.xml"))) << "no cancel message before the start";
}

TEST_F(RunnelStateManagerTest, AnAcknowledgementThatCannotBeReadShowsTheIPCFailureAtOnce) {
  // No bridge: the read fails, which ends the wait at the first poll instead of after all of them.
  m_currentState = CHECK_ACK_STATE;
  RunnelCommunicationErrorStruct error(RUNNEL_CONTAINER_ERROR, RUNNEL_ERROR_NONE, false);
  checkForACKPacket(error);
  EXPECT_EQ(error.errorCode, RUNNEL_ERROR_IPC);
  EXPECT_TRUE(error.isRecoverable);
  EXPECT_EQ(m_currentState, RUNNEL_LAUNCH_STATE);
  const std::optional<std::string> screen = errorScreen();
  ASSERT_TRUE(screen);
  EXPECT_THAT(*screen, XmlAt("/data/ErrorInfo/errorCode", "1001"));
}

TEST_F(RunnelStateManagerTest, ANetworkErrorRecoversUnaidedAndAProxyErrorRetriesWithNewCredentials) {
  script(kStart + "send ERROR errorCode=206 isRecoverable=true\n" +
         "send PROGRESS percent=50 isCancelEnabled=true IpcPackageUpdateStarted=true isComplete=false\n" +
         "send ERROR errorCode=212 isRecoverable=true\nexpect USER_ACTION\n" + kFinish);
  startRun();
  const std::optional<std::string> network = errorScreen();
  ASSERT_TRUE(network);
  EXPECT_THAT(*network, XmlAt("/data/ErrorInfo/errorMessageID", "network.unavailable.tryingtoconnect"));
  EXPECT_THAT(*network, XmlAt("/data/ErrorInfo/supportLinkType", "SUPPORT_EMPTY"));
  EXPECT_THAT(*network, XmlAt("/data/ErrorInfo/errorCode", "0"));
  EXPECT_THAT(*network, XmlAt("/data/ErrorInfo/ActionButtons/RetryButton/@show", "false"));
  EXPECT_TRUE(showedPercent(50)) << "the next progress replaces the error unaided";

  ASSERT_TRUE(sentEventually("ShowProxyDialog"));
  EXPECT_EQ(errorScreens(), 1U) << "the proxy error shows the dialog instead";
  ASSERT_TRUE(eventually([this] { return m_threadState == THREAD_IN_ERROR; }));
  context->setProxyCrendentials("proxy-user", kProxyPassword);
  retryClickedOnError();
  const std::string retry = received(2);
  EXPECT_THAT(retry, XmlAt("/message/action_type", "RETRY"));
  EXPECT_THAT(retry, XmlAt("/message/proxyUserName", "proxy-user"));
  EXPECT_THAT(retry, XmlAt("/message/proxyUserPassword", kProxyPassword));
  EXPECT_TRUE(sentEventually("ForceQuit"));
  for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(kProxyPassword), std::string::npos) << line.text;
}

TEST_F(RunnelStateManagerTest, ALauncherThatDiesOrSpeaksBadlyShowsTheIPCFailureWithoutRetry) {
  struct Case {
    const char* name;
    std::string after;
  };
  // What the thread is doing when the screen goes up, which is when the user can first click its buttons.
  std::atomic<int> stateWhenShown = -1;
  respond("SelfUpdateMessage", [&](const Sent& sent) {
    if (XmlReader(sent.xmlData).text("/data/status") == "error") stateWhenShown = m_threadState.load();
    return std::string();
  });
  for (const Case& each :
       {Case{"killed", "exit 9\n"}, Case{"cut short", "short\nhang\n"},
        Case{"oversized", "raw 10 65535 409601\nhang\n"}, Case{"not xml", "raw 10 65535 7 not-xml\nhang\n"}}) {
    SCOPED_TRACE(each.name);
    host.clear();
    stateWhenShown = -1;
    script(kStart + each.after);
    startRun();
    const std::optional<std::string> screen = errorScreen();
    ASSERT_TRUE(screen);
    EXPECT_THAT(*screen, XmlAt("/data/ErrorInfo/errorMessageID", "ipc.failure"));
    EXPECT_THAT(*screen, XmlAt("/data/ErrorInfo/errorCode", "1001"));
    EXPECT_THAT(*screen, XmlAt("/data/ErrorInfo/ActionButtons/RetryButton/@show", "false"));
    EXPECT_THAT(*screen, XmlAt("/data/ErrorInfo/ActionButtons/CancelButton/@show", "true"));
    EXPECT_EQ(m_threadState, THREAD_IN_ERROR);
    // The host records a message before it answers it.
    ASSERT_TRUE(eventually([&] { return stateWhenShown != -1; }));
    EXPECT_EQ(stateWhenShown, THREAD_IN_ERROR);
    if (each.after == "exit 9\n") {
      // A retry that cannot reach the launcher any more shows the failure again.
      const std::size_t shown = errorScreens();
      retryClickedOnError();
      EXPECT_TRUE(eventually([&] { return errorScreens() == shown + 1; }));
      EXPECT_EQ(m_threadState, THREAD_IN_ERROR);
    }
    cancelCurrentInstallation();
    ASSERT_TRUE(eventually([this] { return hasRunnelCommunicationStopped(); }));
  }
}

TEST_F(RunnelStateManagerTest, AnErrorWithoutAUIShowsNothingAndTheMachineCancelsTheLauncher) {
  // The machine itself carries this update, started by auto-update with no UI and no answer from the service.
  stopDesktopAppForTest();
  serviceAnswers = false;
  preference = "ON";
  script(kStart + "send ERROR errorCode=23 isRecoverable=true\nexpect USER_ACTION\nexit 0\n");
  machine().launchSelfUpdateWorkflow("", true);
  ASSERT_EQ(machine().getCurrentSelfUpdateState(), SU_UPDATE_RUNNING_STATE);

  // Nobody sees an error screen: the machine is told, through the host, as if its cancel button had been clicked.
  ASSERT_TRUE(sentEventually("onCancelClickDuringSelfUpdateError"));
  EXPECT_EQ(errorScreens(), 0U);
  const Sent posted = host.sent("onCancelClickDuringSelfUpdateError").front();
  EXPECT_EQ(posted.targetID, "ZetHearth_core");
  EXPECT_TRUE(posted.isAsync);
  MessageObject delivered;
  delivered.message = posted.message;
  delivered.xmlData = posted.xmlData;
  EXPECT_EQ(context->getMessageHandler()->handle(delivered), "true");
  EXPECT_EQ(machine().getCurrentSelfUpdateState(), SU_CANCELLED_RETRIABLE_STATE);
  EXPECT_TRUE(machine().m_isUpdateDeferred);
  EXPECT_THAT(received(2), XmlAt("/message/action_type", "CANCEL"));
}

TEST_F(RunnelStateManagerTest, StoppingMidUpdateReturnsAndLeavesNoThread) {
  script(kStart + "send PROGRESS percent=30 isCancelEnabled=true IpcPackageUpdateStarted=true isComplete=false\neof\n");
  startRun();
  ASSERT_TRUE(showedPercent(30));
  const auto before = os::Clock::now();
  stopCommunication();
  EXPECT_LT(os::Clock::now() - before, 10s);
  EXPECT_FALSE(m_communicationThread.isRunning());
  EXPECT_FALSE(m_launcherThread.isRunning());
  EXPECT_THAT(received(2), XmlAt("/message/action_type", "CANCEL"));
}

TEST_F(RunnelStateManagerTest, AStopDoesNotWaitForALauncherThatStoppedReadingAndNoRunStartsAfterIt) {
  runToALauncherThatStoppedReading();
  const auto start = std::chrono::steady_clock::now();
  stopCommunication();
  EXPECT_LT(since(start), 5s) << "its cancel does not fit, and is not waited for";
  EXPECT_FALSE(m_communicationThread.isRunning());
  EXPECT_TRUE(log.contains("the bridge is stopping"));

  std::filesystem::remove(sandbox.path("runnel-args.txt"));
  startRun();
  EXPECT_TRUE(log.contains("The update is stopping; no Runnel run starts"));
  EXPECT_TRUE(hasRunnelCommunicationStopped());
  EXPECT_FALSE(m_communicationThread.isRunning());
  EXPECT_FALSE(os::readFile(sandbox.path("runnel-args.txt")));
}

TEST_F(RunnelStateManagerTest, AStopEndsACancelClickThatWaitsToWriteToALauncherThatStoppedReading) {
  runToALauncherThatStoppedReading();
  std::atomic<bool> clicked = false;
  std::thread click([&] {
    cancelCurrentInstallation();
    clicked = true;
  });
  // Time for the click to reach its write; the stop must be prompt whichever comes first.
  std::this_thread::sleep_for(300ms);
  const auto start = std::chrono::steady_clock::now();
  stopCommunication();
  EXPECT_LT(since(start), 5s);
  EXPECT_TRUE(eventually([&] { return clicked.load(); }));
  EXPECT_LT(since(start), 5s) << "the click ended with the stop";
  click.join();
  EXPECT_FALSE(m_communicationThread.isRunning());
}

TEST_F(RunnelStateManagerTest, AFloodOfProgressDelaysACancelByOneBoundedStepAndNoProgressFollowsIt) {
  constexpr int kFlood = 1500;
  std::string flood = kStart;
  for (int i = 0; i < kFlood; ++i) {
    flood += "send PROGRESS percent=50 isCancelEnabled=true IpcPackageUpdateStarted=true isComplete=false\n";
  }
  script(flood + "expect USER_ACTION\nexit 0\n");
  const auto shown = [this] {
    const auto screens = screenMessages();
    return std::count_if(screens.begin(), screens.end(), [](const std::string& screen) {
      return at(screen, "/data/ProgressInfo/progressVal") == "50";
    });
  };
  startRun();
  ASSERT_TRUE(showedPercent(50));
  const auto beforeClick = shown();
  cancelCurrentInstallation();
  const auto atCancel = shown();
  // The click waited for the step under way, which takes only what was queued when it began: a bounded queue.
  EXPECT_LE(atCancel - beforeClick, static_cast<long>(CommBridgeImpl::kQueueLimit) + 1);
  ASSERT_TRUE(eventually([this] { return hasRunnelCommunicationStopped(); }));
  EXPECT_LE(shown() - atCancel, 1) << "only the cancel's own return to the last progress";
  EXPECT_LT(shown(), kFlood);
}

TEST_F(RunnelStateManagerTest, AStopEndsTheServiceAnswersWaitForALauncherThatNeverJoins) {
  os::Clock::setSpeed(1);  // 33 joins of about 3 s each at the real clock
  script("stall\n");
  startRun();
  // The service's answer, on its own thread, now waits under the lock for the launcher to join.
  ASSERT_FALSE(launcherArguments().empty());
  const auto start = std::chrono::steady_clock::now();
  stopCommunication();
  EXPECT_LT(since(start), 5s);
  EXPECT_FALSE(m_communicationThread.isRunning());
}

TEST_F(RunnelStateManagerTest, AProgressStepTakesOnlyThePacketsThatWaitedWhenItBegan) {
  // Each progress shown brings another packet: a step that drained until empty would never end.
  m_commBridge = std::make_unique<CommBridgeImpl>();
  const auto progress = [] {
    CommunicationBridge::CBPacket packet;
    packet.type = CommunicationBridge::kXmlMessagePacket;
    packet.data = "<message><name>PROGRESS</name><percent>30</percent><isComplete>false</isComplete></message>";
    return packet;
  };
  respond("SelfUpdateMessage", [&](const Sent&) {
    m_commBridge->pushPacket(progress());
    return std::string();
  });
  m_commBridge->pushPacket(progress());
  m_commBridge->pushPacket(progress());
  m_currentState = PROGRESS_FETCHING_STATE;
  RunnelCommunicationErrorStruct error;
  handleProgressFetchingState(error);
  EXPECT_EQ(host.sent("SelfUpdateMessage").size(), 2U);
  EXPECT_EQ(m_commBridge->queuedPackets(), 2U) << "what came during the step waits for the next";
  EXPECT_EQ(m_currentState, PROGRESS_FETCHING_STATE);
  EXPECT_EQ(error.errorCode, RUNNEL_ERROR_NONE);
}

TEST_F(RunnelStateManagerTest, AStepThatBeginsAfterTheStopAsksNothingAndStartsNothing) {
  m_stopping.request_stop();
  m_threadState = THREAD_RUNNING;
  for (const RunnelCommunicationState state : {RUNNEL_LAUNCH_STATE, FALLBACK_RUNNEL_LAUNCH_STATE}) {
    m_currentState = state;
    handleCurrentState();
    EXPECT_EQ(m_currentState, state);
  }
  EXPECT_EQ(count("sendMessageToService"), 0U) << "the update service is not asked to start the launcher";
  EXPECT_EQ(errorScreens(), 0U);
  EXPECT_FALSE(m_launcherThread.isRunning());
  EXPECT_FALSE(os::readFile(sandbox.path("runnel-args.txt")));
}
