#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "core/handlers/SelfUpdateHandlers.h"
#include "os/FileContents.h"
#include "platform/files/FileUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "tests/selfupdate/SelfUpdateFixture.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/XmlMatchers.h"
#include "ui/SelfUpdateData.h"

namespace {

namespace fs = std::filesystem;

class SelfUpdateHandlersTest : public SelfUpdateTest {
protected:
  std::string handle(const std::string& name, const std::string& xml = "") {
    MessageObject message;
    message.message = name;
    message.xmlData = xml;
    message.sourceID = "YarrowContainer_Native";
    return context->getMessageHandler()->handle(message);
  }

  static std::string arguments(const std::vector<std::pair<std::string, std::string>>& pairs) {
    XmlBuilder list("arguments");
    for (const auto& [key, value] : pairs) list.add(XmlBuilder("argument").add("key", key).add("value", value));
    return XmlBuilder("SelfUpdateData").add(list).str();
  }

  std::string temporary() const {
    std::string folder;
    TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kTemporary, folder);
    return folder;
  }

  /// The installer in the utilities folder beside the folder of the host's bundle; that folder.
  std::string installInstaller(const std::string& bundle, const std::string& executable) {
    std::string hostFolder;
    TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kHostApplicationFolder, hostFolder);
    fs::create_directories(hostFolder);
    sandbox.install("hearth-desktop-app", hostFolder + "/../utils/" + bundle + "/Contents/MacOS/" + executable);
    return hostFolder;
  }
};

TEST_F(SelfUpdateHandlersTest, TheConfirmedUpdateRunsAFreshPrivateCopyWithTheArgumentsInKeyOrder) {
  const std::string copy = temporary() + "/StarloomInstaller.app";
  // Someone has put a link where the copy goes.
  const std::string elsewhere = sandbox.writeFile("elsewhere/keep.txt", "mine");
  fs::create_directory_symlink(fs::path(elsewhere).parent_path(), copy);

  installInstaller("StarloomInstaller.app", "StarloomInstaller");
  EXPECT_EQ(handle("DoSelfUpdate", arguments({{"b", "2"}, {"a", "0"}, {"a", "1"}})), "true");
  EXPECT_EQ(count("DoSelfUpdate"), 1U) << "the container is asked to confirm";
  EXPECT_EQ(handle("OnUpdateConfirmation"), "true");
  EXPECT_EQ(count("QuitUI"), 1U) << "and the app quits";

  const std::string launches = copy + "/Contents/MacOS/launches.txt";
  ASSERT_TRUE(eventually([&] { return os::readFile(launches).value_or("").ends_with("--\n"); }));
  EXPECT_EQ(*os::readFile(launches), "--tesselUpdated=true\n--selfDelete=" + copy + "\n--a=1\n--b=2\n--\n");
  struct stat status {};
  ASSERT_EQ(::lstat(copy.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700U);
  EXPECT_EQ(*os::readFile(elsewhere), "mine") << "the link's target is left alone";
}

TEST_F(SelfUpdateHandlersTest, TheSpacedInstallerIsTheFallbackAndWithNeitherNothingRuns) {
  EXPECT_FALSE(launchInstallerCopy(sandbox.path("Applications/Elsewhere")));
  EXPECT_TRUE(log.contains("can't do self-update!"));

  handle("DoSelfUpdate", arguments({}));
  ASSERT_TRUE(launchInstallerCopy(installInstaller("Starloom Installer.app", "Starloom Installer")));
  const std::string launches = temporary() + "/Starloom Installer.app/Contents/MacOS/launches.txt";
  ASSERT_TRUE(eventually([&] { return os::readFile(launches).value_or("").ends_with("--\n"); }));
  EXPECT_THAT(*os::readFile(launches), testing::StartsWith("--tesselUpdated=true\n--selfDelete="));
  EXPECT_TRUE(log.contains("using fallback"));
}

TEST_F(SelfUpdateHandlersTest, TheConfirmationAnswersQuitOnlyAfterARequest) {
  for (const char* name : {"OnUpdateConfirmation", "OnUpdateConfirmationCancel"}) {
    EXPECT_EQ(handle(name), "true");
    EXPECT_EQ(count("QuitUI"), 0U) << name;
  }
  handle("DoSelfUpdate", arguments({{"a", "1"}}));
  EXPECT_EQ(handle("OnUpdateConfirmationCancel"), "true");
  EXPECT_EQ(count("QuitUI"), 1U) << "the app quits";
}

TEST_F(SelfUpdateHandlersTest, TheScreensQuestionsAndCheckBoxesReadAndChangeTheMachine) {
  if (!inOwnProcess()) return runInOwnProcess();  // the updated notice goes out once a process
  EXPECT_EQ(handle("isSelfUpdateAvailable"), "false");
  machine().m_isUpdateAvailableReached = true;
  EXPECT_EQ(handle("isSelfUpdateAvailable"), "true");

  for (const auto& [state, on] : {std::pair{"ON", true}, {"on", false}, {" ON", false}}) {
    handle("updateSelfUpdateCheckBoxEnum", XmlBuilder("message").add("state", state).str());
    EXPECT_EQ(handle("isAutoUpdatePrefOn"), on ? "true" : "false") << state;
    EXPECT_EQ(machine().m_isAutoUpdatePrefOn, on);
    handle("onSelfUpdatePreferenceCheckBoxClick", XmlBuilder("xmldata").add("state", on ? "OFF" : "ON").str());
    EXPECT_EQ(machine().m_isAutoUpdatePrefOn, !on) << "the check box alone changes only the screen's state";
    EXPECT_EQ(handle("isAutoUpdatePrefOn"), on ? "true" : "false");
  }
  EXPECT_EQ(count("SetValue"), 0U) << "the preference itself is not written";

  EXPECT_EQ(handle("isRunningAfterUpdate"), "false");
  EXPECT_EQ(handle("selfUpdatedNotificationRequestToContainer"), "");
  EXPECT_TRUE(log.contains("sendSelfUpdatedNotificationToZolm not required"));
  context->setCmdArgsXml(XmlBuilder("CommandLineArguments").add("tesselUpdated", "true").str());
  EXPECT_EQ(handle("isRunningAfterUpdate"), "true");
  handle("selfUpdatedNotificationRequestToContainer");
  handle("selfUpdatedNotificationRequestToContainer");
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& line) { return line.text == "sendSelfUpdatedNotificationToZolm required"; }),
            1);
}

TEST_F(SelfUpdateHandlersTest, TheButtonsResumeTheMachineAndAnswerTrueWhatever) {
  EXPECT_EQ(handle("onInstallSelfUpdateClick"), "true");
  EXPECT_EQ(count("tessel.analytics.solk.sendEvent"), 1U) << "the user's choice is reported";
  EXPECT_TRUE(log.contains("Event 0 is not entertained in 0 state") || log.contains("0 not a valid state"));
  for (const char* name : {"onCancelClickDuringSelfUpdate", "onRetryClickDuringSelfUpdateError",
                           "onCancelClickDuringSelfUpdateError", "onSelfUpdateServiceResponse"}) {
    EXPECT_EQ(handle(name), "true") << name;
  }
  EXPECT_EQ(machine().getCurrentSelfUpdateState(), SU_EXIT_STATE);

  EXPECT_EQ(handle("ProxyScrimHiddenBroadcast"), "true");
  EXPECT_TRUE(log.contains("Self Update is not in error or in any processing state so not resuming it"));

  EXPECT_EQ(handle("SUNoNetworkErrorRetry"), "true");
  EXPECT_EQ(count("ShowWaitingSpinner"), 1U);
  EXPECT_EQ(service.versionRequests().size(), 1U) << "the check ran again";
}

TEST_F(SelfUpdateHandlersTest, AManualCheckIsArmedForTheNextTickOfTheRefresh) {
  EXPECT_EQ(handle("ForceCFU"), "true");
  EXPECT_TRUE(log.contains("Inside ForceCFU"));
  EXPECT_TRUE(context->m_forceCfuInProgress);
  EXPECT_TRUE(context->m_cfuCompletionPending);
}

TEST_F(SelfUpdateHandlersTest, TheArgumentsOfARequestAreReadInOrderAndReplacedWhole) {
  EXPECT_EQ(parseSelfUpdateData(arguments({{"b", "2"}, {"a", "1"}, {"b", "3"}})).arguments,
            (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}));
  EXPECT_TRUE(parseSelfUpdateData("not xml").arguments.empty());
  handle("DoSelfUpdate", arguments({{"x", "1"}}));
  handle("DoSelfUpdate", arguments({{"y", "2"}}));
  EXPECT_EQ(context->m_selfUpdateRequestParams.get(), (std::map<std::string, std::string>{{"y", "2"}}));
}

}  // namespace
