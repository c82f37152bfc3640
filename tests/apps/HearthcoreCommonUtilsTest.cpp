/*
 * Checks the static helpers of HearthcoreCommonUtils: finding the highest installed version,
 * reading the launcher version, locating bundles, launching the app, and sending analytics and
 * dialog requests. Most inputs are set up around the call, in the Crail fixture, the host's
 * replies, the context, the user profile and the self-update state machine. Results are read from
 * the messages the host recorded or from the file that a launched program writes. The Crail helper
 * and the state machine are shared by the process, so tests put them back.
 */
#include <sys/stat.h>

#include <filesystem>

#include "apps/CrailInterfaceHelper.h"
#include "apps/HearthcoreCommonUtils.h"
#include "os/FileContents.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "signin/UserProfileData.h"
#include "tests/apps/InstallManagers.h"
#include "tests/support/XmlMatchers.h"
#include "tests/ui/InProcessHost.h"

namespace {

using norvu::Hearthcore::HearthcoreCommonUtils;
using testing::IsEmpty;

// Relative to the sandbox root. The launch finds the program by this layout, so the folders must
// stay as they are.
constexpr const char* kExecutable = "Applications/Utilities/Norvu Starloom/Orrin/Starloom.app/Contents/MacOS/Starloom";

std::string products(const std::vector<std::pair<std::string, std::string>>& versionsAndPlatforms) {
  std::string list;
  for (const auto& [version, platform] : versionsAndPlatforms) {
    list += "<ProductInfo><SAPCode>TIDEWELL</SAPCode><ScrivoVersion>" + version + "</ScrivoVersion><Platform>" +
            platform + "</Platform></ProductInfo>";
  }
  return "<Crail><ProductsInfo>" + list + "</ProductsInfo></Crail>";
}

class HearthcoreCommonUtilsTest : public InProcessHostTest {
protected:
  ~HearthcoreCommonUtilsTest() override { norvu::CrailInterfaceHelper::freeInstance(); }

  /// The text of one field of the first ingest event sent.
  std::string ingestField(const std::string& name) const {
    // No event at all gives a marker text, so it can't be mistaken for an event whose field is
    // missing or empty, which reads as an empty text.
    const auto sent = host.sent("tessel.analytics.ingest.sendEvent");
    if (sent.empty()) return "<none>";
    return XmlReader(sent[0].xmlData).text("//eventParam[@name='" + name + "']");
  }

  InstallManagers managers{sandbox};
};

TEST_F(HearthcoreCommonUtilsTest, TheHighestVersionComesFromTheFirstPlatformThatHasOne) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> installed;
    std::string version;
    std::string platform;
  };
  managers.installCrail(products({}));
  // In the first row 5.10 beats 5.9, so parts compare as numbers and not as text. In the third,
  // 1.0 on osx10-64 wins over 9.0 on osx10: the platform decides before the version. With nothing
  // installed the call returns false and both outputs keep their values.
  for (const Case& each : {
           Case{{{"5.1", "osx10-64"}, {"5.10", "osx10-64"}, {"5.9", "osx10-64"}}, "5.10", "osx10-64"},
           Case{{{"2.0", "osx10"}}, "2.0", "osx10"},
           Case{{{"1.0", "osx10-64"}, {"9.0", "osx10"}}, "1.0", "osx10-64"},
           Case{{}, "kept", "kept"},
       }) {
    managers.setCrailFixture(products(each.installed));
    std::string version = "kept";
    std::string platform = "kept";
    EXPECT_EQ(HearthcoreCommonUtils::getHighestInstalledVersionOfProduct("TIDEWELL", version, platform),
              !each.installed.empty());
    EXPECT_EQ(version, each.version);
    EXPECT_EQ(platform, each.platform);
  }
  // Row by row the calls are 2, 2, 1 and 2. The three versions of the first row need a second call
  // with a larger buffer; the second and fourth rows go on to osx10 after an empty answer.
  EXPECT_EQ(InstallManagers::calls(InstallManagers::crailFolder(), "crailGetProductInstalledVersions").size(), 7U)
      << "osx10 is asked only when osx10-64 has nothing";
  EXPECT_TRUE(log.contains("No installed products found for SapCode: TIDEWELL"));
}

TEST_F(HearthcoreCommonUtilsTest, TheLauncherVersionIsTheSecondFieldOfTheFirstUtilsPackage) {
  for (const auto& [reply, version] : {std::pair{"X:1.0|Utils:5.2.0.1", "5.2.0.1"},
                                       {"Utils", ""},
                                       {"X:1.0|Other:2", ""},
                                       {"Utils:1|Utils:2", "1"},
                                       {"", ""}}) {
    const std::string answer = reply;
    respond("GetAllInstalledPackagesVersion", [answer](const Sent& sent) {
      EXPECT_EQ(sent.targetType, "Core");
      return answer;
    });
    EXPECT_EQ(HearthcoreCommonUtils::getRunnelVersionInUtils(), version) << reply;
  }
}

TEST_F(HearthcoreCommonUtilsTest, AMissingBundleLeavesThePathAlone) {
  std::string path = "kept";
  EXPECT_FALSE(HearthcoreCommonUtils::GetAppPath(path, HearthcoreCommonUtils::kInstaller));
  EXPECT_EQ(path, "kept");
  EXPECT_TRUE(log.contains("App does not exits at path: "));
  // An empty file is enough, since it brings the bundle's folder into being and the check is for
  // existence. The path returned is that of the bundle, not of a program in it.
  sandbox.writeFile("Applications/Utilities/Norvu Starloom/Utils/Starloom Installer.app/Contents/Info.plist", "");
  EXPECT_TRUE(HearthcoreCommonUtils::GetAppPath(path, HearthcoreCommonUtils::kInstaller));
  EXPECT_EQ(path, sandbox.path("Applications/Utilities/Norvu Starloom/Utils/Starloom Installer.app"));
  EXPECT_EQ(HearthcoreCommonUtils::getPlatformForServiceCalls(), "osx10");
}

TEST_F(HearthcoreCommonUtilsTest, ALaunchThatWaitsGivesUpOnASilentUIAndAFailedOneReportsTheCorruptionOnly) {
  const std::string app = sandbox.install("hearth-desktop-app", kExecutable);
  // Of these entries only a=1 reaches the new process, as --a=1 after the caller's own --first.
  // The instance, the app ID, the start-up flag and the window flag are held back.
  context->setCmdArgsXml(
      "<CommandLineArguments><instance>1</instance><appID>x</appID><a>1</a><onOSstartup>true</onOSstartup>"
      "<showwindow>false</showwindow></CommandLineArguments>");
  // Speeding up the clock keeps the real wait short. Both times are read from the same clock, so
  // the bound of 4900 ms is in its time. A UI that stays silent doesn't turn the launch into a
  // failure.
  os::Clock::setSpeed(1000);
  const auto start = os::Clock::now();
  EXPECT_TRUE(HearthcoreCommonUtils::launchStarloom({"--first"}, true, {}));
  EXPECT_GE(os::Clock::now() - start, 4900ms) << "waits about 5 s for a UI that never reports in";
  const std::string launches = std::filesystem::path(app).parent_path() / "launches.txt";
  ASSERT_TRUE(eventually([&] { return os::readFile(launches).value_or("").ends_with("--\n"); }));
  EXPECT_EQ(*os::readFile(launches), "--first\n--a=1\n--\n");

  // Without its execute permission the program is still found but can't be started, which makes
  // the launch itself fail.
  ASSERT_EQ(::chmod(app.c_str(), 0644), 0);
  host.clear();
  EXPECT_FALSE(HearthcoreCommonUtils::launchStarloom({}, false, {}));
  const auto reports = host.sent("OnOrrinCorruption");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0].targetType, "ProcessExe");
  EXPECT_THAT(reports[0].xmlData, XmlAt("/event/errorType", "UI_LAUNCH_FAILED"));
  EXPECT_EQ(host.sent().size(), 1U) << "no analytics for a failed launch";
}

TEST_F(HearthcoreCommonUtilsTest, TheInitEventsCarryTheStageAndTheHeadlessFlag) {
  // The two versions differ so that they can be told apart: 6.2.0, from the feature value, is
  // reported as the source, and 6.1.0, from the host's reply, as the one on the machine.
  context->m_selfUpdateFeatureValue.set("6.2.0");
  context->getUserProfile()->setField(&UserProfileData::m_countryCode, "CA");
  respond("GetCurrentApplicationVersion", [](const Sent&) { return std::string("6.1.0"); });
  HearthcoreCommonUtils::sendInitFailureAnalytics("{ABC}", "LAUNCHER_MISSING", "Auto-Update", "5.2", 206);
  EXPECT_EQ(ingestField("event.context_guid"), "ABC");
  EXPECT_EQ(ingestField("event.subcategory"), "Headless");
  EXPECT_EQ(ingestField("event.type"), "error");
  EXPECT_EQ(ingestField("event.error_code"), "206");
  EXPECT_EQ(ingestField("event.error_desc"), "LAUNCHER_MISSING");
  EXPECT_EQ(ingestField("env.fw.name"), "auto-update");
  EXPECT_EQ(ingestField("source.version"), "6.2.0");
  EXPECT_EQ(ingestField("yarrow.current_version"), "6.1.0");
  EXPECT_EQ(ingestField("yarrow.countryCode"), "CA");
  const auto events = host.sent("tessel.analytics.solk.sendEvent");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_THAT(events[0].xmlData, testing::HasSubstr("TESSEL_BOOTSTRAP_INIT_FATAL_ERROR"));
  EXPECT_THAT(events[0].xmlData, testing::HasSubstr("HeadlessMode"));
  EXPECT_THAT(events[0].xmlData, XmlAt("//eventParam[@name='TESSEL_Version_On_Machine']", "6.1.0"));
  // The workflow ID keeps its braces here, while the analytics field above carries ABC without
  // them.
  EXPECT_THAT(host.sent("SetRunnelInstallerWorkflowID").at(0).xmlData, XmlAt("/runnelInstallerWorkflowID", "{ABC}"));

  // The braces are stripped only from an ID that has the opening one: {A} gives A, while AB and
  // ABC} give an empty field.
  for (const auto& [id, guid] : {std::pair{"AB", ""}, {"ABC}", ""}, {"{A}", "A"}}) {
    // ingestField reads the first event sent, so events from an earlier round have to go.
    host.clear();
    // This flag alone moves the events from Headless to Yarrow Update and drops the HeadlessMode
    // mark.
    SelfUpdateStateMachine::getInstance()->m_isUIFlow = true;
    HearthcoreCommonUtils::sendInitUpdateAnalytics(id, "Self-Update", "5.2");
    EXPECT_EQ(ingestField("event.context_guid"), guid) << id;
    EXPECT_EQ(ingestField("event.subcategory"), "Yarrow Update");
    EXPECT_EQ(ingestField("event.type"), "Init");
    EXPECT_EQ(ingestField("event.error_code"), "") << "no error fields in the start event";
    EXPECT_EQ(ingestField("env.fw.name"), "user-update");
    EXPECT_THAT(host.sent("tessel.analytics.solk.sendEvent").at(0).xmlData,
                testing::Not(testing::HasSubstr("HeadlessMode")));
  }
  // The state machine is a singleton, so a flag left set would change the events of later tests.
  SelfUpdateStateMachine::getInstance()->m_isUIFlow = false;
}

TEST_F(HearthcoreCommonUtilsTest, OnlyTheTwoPromptActionsAreReported) {
  // The value 7 is neither of the two prompt actions and must send nothing, not even an event
  // without an action.
  HearthcoreCommonUtils::sendSelfUpdateActionAnalytics(static_cast<HearthcoreCommonUtils::SelfUpdateAction>(7));
  EXPECT_THAT(host.sent(), IsEmpty());
  HearthcoreCommonUtils::sendSelfUpdateActionAnalytics(HearthcoreCommonUtils::kUpdateNow);
  HearthcoreCommonUtils::sendSelfUpdateActionAnalytics(HearthcoreCommonUtils::kQuit);
  const auto events = host.sent("tessel.analytics.solk.sendEvent");
  ASSERT_EQ(events.size(), 2U);
  EXPECT_THAT(events[0].xmlData, testing::HasSubstr("UpdateNow"));
  EXPECT_THAT(events[1].xmlData, testing::HasSubstr("Quit"));
  // Unlike the init events, a prompt action doesn't announce a workflow ID.
  EXPECT_THAT(host.sent("SetRunnelInstallerWorkflowID"), IsEmpty());
}

TEST_F(HearthcoreCommonUtilsTest, TheProxyDialogIsAskedOfTheLibraryItself) {
  HearthcoreCommonUtils::ShowProxyDialog();
  const auto sent = host.sent("ShowProxyDialog");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].targetID, "ZetHearth_core");
  EXPECT_EQ(sent[0].sourceInstanceID, "hearth-1");
  EXPECT_TRUE(sent[0].isAsync);
  EXPECT_THAT(sent[0].xmlData, SameXml("<container/>"));
}

}  // namespace
