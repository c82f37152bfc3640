#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "os/Stop.h"
#include "platform/files/FileUtils.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/RunnelStateManager.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "standins/CodeSigning.h"
#include "tests/core/FakeHost.h"
#include "tests/selfupdate/ipc/LauncherFixture.h"
#include "tests/support/Lines.h"

using namespace norvu::Hearthcore;

namespace {

constexpr const char* kMakerSigner = "Norvu Holdings Limited.";

}  // namespace

class RunnelStateManagerLaunchTest : public RootTest, protected RunnelStateManager {
protected:
  RunnelStateManagerLaunchTest() {
    ApplicationContext::GetInstance();
    ::chmod(sandbox.install("codesign", "usr/bin/codesign").c_str(), 0755);
    maker.trust();
  }
  ~RunnelStateManagerLaunchTest() override {
    resetRunnelStateManager();
    SelfUpdateStateMachine::freeInstance();
    ApplicationContext::DestroyInstance();
  }

  /// A launcher app at `bundle` (under the root), marked with `origin`.
  std::string placeLauncher(const std::string& bundle, const std::string& origin) {
    const std::string executable = sandbox.install("hearth-runnel", bundle + "/Contents/MacOS/Install");
    sandbox.writeFile(bundle + "/Contents/Resources/origin", origin);
    return executable;
  }

  std::string installedLauncher() {
    std::string folder;
    EXPECT_TRUE(TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kStarloomUtilities, folder));
    return folder + "/Utils/Starloom Installer.app";
  }

  std::vector<std::string> launcherArguments() {
    std::optional<std::string> text;
    (void)eventually([&] { return (text = os::readFile(sandbox.path("runnel-args.txt"))).has_value(); });
    return lines(text.value_or(""));
  }

  /// Launches from a temporary copy and waits for the launcher to connect.
  bool launchAndConnect() {
    std::string pipe;
    RunnelCommunicationErrorStruct error;
    return launchRunnelfromTemp(pipe, error) && pipe == m_pipeName && establishIPCWithRunnel(m_lastError);
  }

  standins::CodeSigningAuthority maker{"Maker"};
};

TEST_F(RunnelStateManagerLaunchTest, ASignedPackageLauncherRunsFromATemporaryCopyWithItsOptionsAndConnects) {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  context.m_identityEnvironment.set("STG");
  context.m_selfUpdateRequestParams.set({{"b", "2"}, {"a", "1"}});
  context.setCmdArgsXml("<CommandLineArguments><inputXmlPath>/x/in.xml</inputXmlPath></CommandLineArguments>");
  m_runnelPackagePath = sandbox.path("package");
  maker.sign(placeLauncher("package/Starloom Installer.app", "package"), kMakerSigner);
  placeLauncher(installedLauncher().substr(sandbox.root().size() + 1), "installed");

  EXPECT_EQ(signedPackagePath(m_runnelPackagePath), m_runnelPackagePath);
  ASSERT_TRUE(launchAndConnect());
  CommunicationBridge::CBPacket packet;
  ASSERT_TRUE(eventually([&] { return m_commBridge->CBReadPacket(packet) == 0; }));
  EXPECT_EQ(packet.data, "<message><name>RUNNEL_STARTED</name></message>");

  const std::vector<std::string> arguments = launcherArguments();
  ASSERT_EQ(arguments.size(), 16U);
  const std::string copy = arguments[0];
  EXPECT_TRUE(copy.starts_with(sandbox.path("tmp/")) && copy.ends_with("/Starloom Installer.app")) << copy;
  EXPECT_EQ(copy.size(), sandbox.path("tmp/").size() + 36 + std::string("/Starloom Installer.app").size());
  EXPECT_EQ(os::readFile(copy + "/Contents/Resources/origin"), "package");
  for (const std::string& folder : {copy, copy.substr(0, copy.rfind('/'))}) {
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U) << folder << " is kept to this user";
  }
  EXPECT_EQ(getRunnelLaunchPath(), copy + "/Contents/MacOS/Install");
  const std::vector<std::string> expected{
      copy,
      "--tesselUpdated=true",
      "--mode=update",
      "--countryCode=",
      "--skipBless=true",
      "--fallbackUpdate=true",
      "--closeWindow=true",
      "--registerService=false",
      "--orrinPipeName=" + m_pipeName,
      "--selfDelete=" + copy,
      "--userGuid=",
      "--tollanEnvironment=STG",
      arguments[12],
      "--a=1",
      "--b=2",
      "--inputXmlPath=/x/in.xml",
  };
  EXPECT_EQ(arguments, expected);
  EXPECT_TRUE(arguments[12].starts_with("--applicationXmlPath=" + sandbox.path("tmp/"))) << arguments[12];
  EXPECT_TRUE(os::readFile(arguments[12].substr(arguments[12].find('=') + 1)).has_value());
  EXPECT_EQ(context.m_selfUpdateRequestParams.get().at("inputXmlPath"), "/x/in.xml") << "kept for later launches";
}

TEST_F(RunnelStateManagerLaunchTest, APackageLauncherThatTheMakerDidNotSignIsPassedOverForTheInstalledOne) {
  standins::CodeSigningAuthority stranger{"Stranger"};
  struct Case {
    const char* name;
    std::function<void(const std::string&)> sign;
  };
  for (const Case& each : {Case{"unsigned", [](const std::string&) {}},
                           Case{"another signer", [&](const std::string& file) { maker.sign(file, "Other Ltd"); }},
                           Case{"untrusted", [&](const std::string& file) { stranger.sign(file, kMakerSigner); }}}) {
    SCOPED_TRACE(each.name);
    m_runnelPackagePath = sandbox.path(std::string("package-") + each.name);
    each.sign(placeLauncher(std::string("package-") + each.name + "/Starloom Installer.app", "package"));
    placeLauncher(installedLauncher().substr(sandbox.root().size() + 1), "installed");
    EXPECT_EQ(signedPackagePath(m_runnelPackagePath), "") << "nor is the package passed on";
    ASSERT_TRUE(launchAndConnect());
    EXPECT_EQ(os::readFile(launcherArguments()[0] + "/Contents/Resources/origin"), "installed");
    resetRunnelStateManager();
    std::filesystem::remove(sandbox.path("runnel-args.txt"));
  }
  // With no launcher at all, nothing is launched.
  std::filesystem::remove_all(installedLauncher());
  m_runnelPackagePath.clear();
  std::string pipe;
  RunnelCommunicationErrorStruct error;
  EXPECT_FALSE(launchRunnelfromTemp(pipe, error));
  EXPECT_EQ(error.errorCode, RUNNEL_ERROR_LAUNCH_FAILED);
}

TEST_F(RunnelStateManagerLaunchTest, APackageLauncherSwappedAfterItsCheckIsNotRun) {
  m_runnelPackagePath = sandbox.path("package");
  const std::string executable = placeLauncher("package/Starloom Installer.app", "package");
  maker.sign(executable, kMakerSigner);
  placeLauncher(installedLauncher().substr(sandbox.root().size() + 1), "installed");
  // Another process of this user swaps the package's launcher as soon as the signing tool has told about it.
  const auto quoted = [](const std::string& path) { return "'" + path + "'"; };
  const std::string replacement =
      sandbox.writeFile("replacement", "#!/bin/sh\n/bin/touch " + quoted(sandbox.path("replacement-ran")) + "\n");
  ::chmod(sandbox.install("codesign", "usr/bin/codesign-tool").c_str(), 0755);
  const std::string wrapper = sandbox.writeFile(
      "usr/bin/codesign", "#!/bin/sh\n" + quoted(sandbox.path("usr/bin/codesign-tool")) + " \"$@\"\n" + "status=$?\n" +
                              "if [ \"$1\" = -dvv ] && [ \"$2\" = " + quoted(executable) + " ]; then /bin/cp " +
                              quoted(replacement) + " " + quoted(executable) + "; fi\n" + "exit $status\n");
  ::chmod(wrapper.c_str(), 0755);

  std::string pipe;
  RunnelCommunicationErrorStruct error;
  ASSERT_TRUE(launchRunnelfromTemp(pipe, error));
  ASSERT_EQ(os::readFile(executable), os::readFile(replacement)) << "the swap happened after the check";
  const std::string copy = getRunnelLaunchPath();
  EXPECT_EQ(os::readFile(copy.substr(0, copy.rfind("/Contents/")) + "/Contents/Resources/origin"), "installed");
  EXPECT_NE(os::readFile(copy), os::readFile(replacement));
  EXPECT_TRUE(log.contains("The launcher copied from the package is not signed by the maker"));
  ASSERT_FALSE(launcherArguments().empty()) << "the installed launcher runs";
  EXPECT_FALSE(os::readFile(sandbox.path("replacement-ran")));
}

TEST_F(RunnelStateManagerLaunchTest, AfterTheStopNoLauncherIsStarted) {
  placeLauncher(installedLauncher().substr(sandbox.root().size() + 1), "installed");
  m_stopping.request_stop();
  std::string pipe;
  RunnelCommunicationErrorStruct error;
  EXPECT_FALSE(launchRunnelfromTemp(pipe, error));
  EXPECT_EQ(error.errorCode, RUNNEL_ERROR_LAUNCH_FAILED);
  EXPECT_FALSE(m_launcherThread.isRunning());
  EXPECT_TRUE(log.contains("The update is stopping; Runnel is not started"));
  // A launcher thread that was started all the same runs nothing either.
  RunnelLauncherThreadProc(static_cast<RunnelStateManager*>(this));
  EXPECT_FALSE(os::readFile(sandbox.path("runnel-args.txt")));
}

TEST_F(RunnelStateManagerLaunchTest, TheRelaunchCopyGoesOnlyIntoAFolderOfThisUsersOwn) {
  namespace fs = std::filesystem;
  placeLauncher(installedLauncher().substr(sandbox.root().size() + 1), "installed");
  std::string folder;
  ASSERT_TRUE(TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kTemporary, folder));
  std::string name = "F14F3523-433D-4E0E-A5DF-0C0AFD3377665";
  folder += "/" + name;
  const std::string elsewhere = sandbox.path("elsewhere");
  fs::create_directories(elsewhere);
  std::string copy;

  // Someone has planted a link to another folder, then a file, where the folder goes.
  fs::create_directory_symlink(elsewhere, folder);
  EXPECT_FALSE(preRunnelLaunchingWork(copy, name));
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is copied through the link";
  fs::remove(folder);
  sandbox.writeFile(folder.substr(sandbox.root().size() + 1), "planted");
  EXPECT_FALSE(preRunnelLaunchingWork(copy, name));
  fs::remove(folder);
  fs::create_directory(folder);
  if (::geteuid() == 0) {  // only root can give a folder away
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(preRunnelLaunchingWork(copy, name)) << "a folder of another user";
  }

  // A folder of this user's that others may write to is taken back.
  fs::remove(folder);
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  ASSERT_TRUE(preRunnelLaunchingWork(copy, name));
  EXPECT_EQ(copy, folder + "/Starloom Installer.app");
  EXPECT_EQ(os::readFile(copy + "/Contents/Resources/origin"), "installed");
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(RunnelStateManagerLaunchTest, ALauncherThatDoesNotConnectEndsTheWaitWithTheCodeOfWhatHappened) {
  struct Case {
    const char* script;
    bool executable;
    std::int32_t code;
  };
  for (const Case& each :
       {Case{"refuse 1\n", true, RUNNEL_ERROR_ADMIN_PRIVILEDGE_REQUIRED},
        Case{"stall\n", false, RUNNEL_ERROR_LAUNCH_FAILED}, Case{"stall\n", true, RUNNEL_ERROR_IPC}}) {
    SCOPED_TRACE(each.script + std::string(each.executable ? "" : " (not executable)"));
    // Only the launcher that never comes waits out all its calls; the others leave it the real time to start.
    os::Clock::setSpeed(each.code == RUNNEL_ERROR_IPC ? 100 : 2);
    sandbox.writeFile("runnel-script.txt", each.script);
    const std::string executable = placeLauncher(installedLauncher().substr(sandbox.root().size() + 1), "installed");
    ::chmod(executable.c_str(), each.executable ? 0755 : 0644);
    std::string pipe;
    RunnelCommunicationErrorStruct error(RUNNEL_CONTAINER_ERROR, RUNNEL_ERROR_NONE, false);
    ASSERT_TRUE(launchRunnelfromTemp(pipe, error));
    EXPECT_FALSE(establishIPCWithRunnel(error));
    EXPECT_EQ(error.errorCode, each.code);
    EXPECT_EQ(error.errorType, RUNNEL_CONTAINER_ERROR);
    EXPECT_FALSE(error.isRecoverable) << "left as it was";
    EXPECT_FALSE(m_isErrorFromRunnel || m_isErrorWhileLaunchingRunnel) << "the flag that ended the wait is cleared";
    resetRunnelStateManager();
  }
}

TEST_F(RunnelStateManagerLaunchTest, OnlyAServiceAnswerAwaitedIsActedOn) {
  os::Clock::setSpeed(50);
  struct Case {
    const char* answer;
    RunnelThreadState waiting;
    RunnelCommunicationState next;
    RunnelThreadState thread;
  };
  for (const Case& each : {
           Case{"<output><retCode>Success</retCode><errCode>0</errCode></output>", THREAD_RUNNING, RUNNEL_LAUNCH_STATE,
                THREAD_RUNNING},
           Case{"<output><errCode>0</errCode></output>", THREAD_WAITING_FOR_SERVICE, FALLBACK_RUNNEL_LAUNCH_STATE,
                THREAD_RUNNING},
           Case{"<output><retCode>Failure</retCode></output>", THREAD_WAITING_FOR_SERVICE, FALLBACK_RUNNEL_LAUNCH_STATE,
                THREAD_RUNNING},
           Case{"not xml", THREAD_WAITING_FOR_SERVICE, FALLBACK_RUNNEL_LAUNCH_STATE, THREAD_RUNNING},
           Case{"<output><retCode>Success</retCode><errCode>5</errCode></output>", THREAD_WAITING_FOR_SERVICE,
                RUNNEL_ERROR_STATE, THREAD_RUNNING},
       }) {
    SCOPED_TRACE(each.answer);
    m_currentState = RUNNEL_LAUNCH_STATE;
    m_threadState = each.waiting;
    m_pipeName = StringUtils::GUIDString();
    m_lastError = {};
    std::string answer = each.answer;
    handleServiceResponse(answer);
    EXPECT_EQ(m_currentState, each.next);
    EXPECT_EQ(m_threadState, each.thread);
    if (each.next == RUNNEL_ERROR_STATE) {
      EXPECT_EQ(m_lastError.errorCode, RUNNEL_ERROR_LAUNCH_FAILED);
    }
    EXPECT_FALSE(m_commBridge && each.next != RUNNEL_ERROR_STATE) << "no bridge unless the service started one";
  }
}

TEST_F(RunnelStateManagerLaunchTest, AServiceStartedLauncherIsJoinedOnTheAnswer) {
  m_pipeName = StringUtils::GUIDString();
  m_threadState = THREAD_WAITING_FOR_SERVICE;
  auto launcher = os::ChildProcess::start(
      {placeLauncher("service/Starloom Installer.app", "service"), {"--orrinPipeName=" + m_pipeName}});
  ASSERT_TRUE(launcher);
  std::string answer = "<output><retCode>Success</retCode><errCode>0</errCode></output>";
  handleServiceResponse(answer);
  EXPECT_EQ(m_currentState, SERVICE_LAUNCHED_STATE);
  EXPECT_EQ(m_threadState, THREAD_RUNNING);

  handleServiceResponse(answer);
  EXPECT_EQ(m_currentState, SERVICE_LAUNCHED_STATE) << "a repeated answer changes nothing";
  CommunicationBridge::CBPacket packet;
  ASSERT_TRUE(eventually([&] { return m_commBridge->CBReadPacket(packet) == 0; }));
  EXPECT_EQ(packet.data, "<message><name>RUNNEL_STARTED</name></message>") << "the bridge in use was kept";
  closeIPCConnection();
  launcher->kill();
}

TEST_F(RunnelStateManagerLaunchTest, ProgressPacketsRaiseALowPercentAndCompletionAwaitsTheQuit) {
  RunnelCommunicationErrorStruct error(RUNNEL_CONTAINER_ERROR, 1001, true);
  m_currentState = PROGRESS_FETCHING_STATE;
  for (const auto& [percent, shown] : {std::pair{0, 2}, {1, 2}, {2, 2}, {57, 57}}) {
    EXPECT_TRUE(handleProgressPacket(
        "<message><name>PROGRESS</name><percent>" + std::to_string(percent) + "</percent></message>", error));
    EXPECT_EQ(ApplicationContext::GetInstance()->getSelfUpdateUIManager()->getProgressInfo().percent, shown);
  }
  EXPECT_EQ(m_currentState, PROGRESS_FETCHING_STATE);
  EXPECT_TRUE(handleProgressPacket("<message><name>PROGRESS</name><isComplete>true</isComplete></message>", error));
  EXPECT_EQ(m_currentState, WAIT_FOR_QUIT_STATE);

  EXPECT_FALSE(handleProgressPacket("<message><name>QUIT</name></message>", error));
  EXPECT_EQ(error.errorType, RUNNEL_CONTAINER_ERROR) << "left as the caller set it";
  EXPECT_FALSE(handleProgressPacket(
      "<message><name>ERROR</name><errorCode>206</errorCode><isRecoverable>true</isRecoverable></message>", error));
  EXPECT_EQ(error.errorType, RUNNEL_PROCESS_ERROR);
  EXPECT_EQ(error.errorCode, 206);
}

TEST_F(RunnelStateManagerLaunchTest, AnElevatedLaunchAsksTheElevationAppletAndGivesBackItsReply) {
  FakeHost host;
  ApplicationContext::GetInstance()->getExternalGateway()->registerHost(&host.structure);
  host.reply = [](const FakeHost::Sent&) { return std::string("<output><retCode>Success</retCode></output>"); };

  EXPECT_EQ(launchElevatedProcess("/x/Install", {"--a=1", "<b>"}, true), "<output><retCode>Success</retCode></output>");
  const std::vector<FakeHost::Sent> sent = host.sent("ElevatedTaskRequest");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_FALSE(sent[0].isAsync);
  EXPECT_EQ(sent[0].targetID, "ElevationManager_CoreExt");
  EXPECT_EQ(sent[0].targetVersion, "1.0");
  EXPECT_EQ(sent[0].targetInstanceID, "CoreInstance");
  const XmlReader request(sent[0].xmlData);
  EXPECT_EQ(request.name(), "message");
  EXPECT_EQ(request.text("/message/action/actionType"), "createProcess");
  EXPECT_EQ(request.text("/message/action/actionArgs/execPath"), "/x/Install");
  EXPECT_EQ(request.texts("/message/action/actionArgs/cmdArgs/cmdArg"), (std::vector<std::string>{"--a=1", "<b>"}));
  EXPECT_EQ(request.text("/message/action/actionArgs/waitForFinish"), "True");
}
