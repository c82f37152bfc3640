#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

#include "os/ChildProcess.h"
#include "os/FileContents.h"
#include "platform/system/AnalyticsUtils.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::AnalyticsUtils;

class AnalyticsUtilsTest : public RootTest {
protected:
  static bool isWorkflowId(const std::string& id) {
    return std::regex_match(id,
                            std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})"));
  }
  std::string folder = sandbox.path("home/Library/Application Support/Norvu/Tamsel");
};

TEST_F(AnalyticsUtilsTest, AWorkflowIdSurvivesARestartUntilTheInstallerRenewsIt) {
  const std::string launcher = AnalyticsUtils::GetWorkflowID(AnalyticsUtils::LAUNCHER_WORKFLOW_ID, true);
  const std::string installer = AnalyticsUtils::GetWorkflowID(AnalyticsUtils::INSTALLER_WORKFLOW_ID, false);
  EXPECT_TRUE(isWorkflowId(launcher)) << launcher;
  EXPECT_NE(launcher, installer);
  EXPECT_EQ(*os::readFile(folder + "/temp_runnel_wid"), launcher);
  EXPECT_EQ(*os::readFile(folder + "/temp_ins_runnel_wid"), installer);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms(0755));

  // Another run of the product finds the same ids.
  for (const auto& [type, id] : {std::pair{"0", launcher}, {"1", installer}}) {
    const auto restarted = os::runAndCapture({standins::builtFile("library-probe"), {"workflow-id", type}});
    ASSERT_TRUE(restarted);
    EXPECT_EQ(restarted->output, id);
  }
  EXPECT_EQ(AnalyticsUtils::GetWorkflowID(AnalyticsUtils::LAUNCHER_WORKFLOW_ID, true), launcher);
  const std::string renewed = AnalyticsUtils::GetWorkflowID(AnalyticsUtils::INSTALLER_WORKFLOW_ID, true);
  EXPECT_NE(renewed, installer);
  EXPECT_NE(AnalyticsUtils::GetWorkflowID(AnalyticsUtils::INSTALLER_WORKFLOW_ID, true), renewed);

  EXPECT_TRUE(AnalyticsFramework::removeWorkflowID(AnalyticsUtils::LAUNCHER_WORKFLOW_ID));
  EXPECT_TRUE(AnalyticsFramework::removeWorkflowID(AnalyticsUtils::LAUNCHER_WORKFLOW_ID));
  EXPECT_NE(AnalyticsFramework::fetchWorkflowID(AnalyticsUtils::LAUNCHER_WORKFLOW_ID), launcher);
}

TEST_F(AnalyticsUtilsTest, AStoredIdIsReadUpToItsLengthAndAShortOneIsReplaced) {
  const std::string path = AnalyticsFramework::getWorkflowIDfilePath(AnalyticsUtils::LAUNCHER_WORKFLOW_ID);
  const std::string stored = "{0A1B2C3D-0000-4000-8000-000000000000}";
  os::writeFileAtomically(path, stored + "\n");
  EXPECT_EQ(AnalyticsFramework::fetchWorkflowID(AnalyticsUtils::LAUNCHER_WORKFLOW_ID), stored);
  EXPECT_EQ(*os::readFile(path), stored + "\n");

  os::writeFileAtomically(path, "{1234}");
  const std::string made = AnalyticsFramework::fetchWorkflowID(AnalyticsUtils::LAUNCHER_WORKFLOW_ID);
  EXPECT_TRUE(isWorkflowId(made));
  EXPECT_EQ(*os::readFile(path), made);
}

TEST(AnalyticsTimeTest, TimeStampsCarryMillisecondsAndTheOffsetWithAColon) {
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  for (const auto& [zone, offset] : {std::pair{"UTC0", "+00:00"}, {"CET-1", "+01:00"}, {"<-0530>5:30", "-05:30"}}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    std::string stamp = "old";
    AnalyticsFramework::getCurrentTimeStr(stamp);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)"))) << stamp;
    EXPECT_TRUE(stamp.ends_with(offset)) << stamp;
  }
  before ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();
}

TEST(AnalyticsTextTest, CopiesAreCutToTheBufferAndGuidsAreLowerCase) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_TRUE(AnalyticsFramework::copyStr(buffer, sizeof buffer, "abcdef"));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_FALSE(AnalyticsFramework::copyStr(buffer, sizeof buffer, ""));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(AnalyticsFramework::copyStr(nullptr, 4, "a"));
  EXPECT_FALSE(AnalyticsFramework::copyStr(buffer, 4, nullptr));

  std::string guid;
  EXPECT_TRUE(AnalyticsFramework::getGUIDString(guid));
  EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9a-f-]{36}"))) << guid;
  EXPECT_EQ(AnalyticsUtils::GetSourcePlatform(), "mac");
}

}  // namespace
