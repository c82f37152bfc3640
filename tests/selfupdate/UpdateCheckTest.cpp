#include <filesystem>

#include "core/PrefsManagerWrapper.h"
#include "platform/files/FileUtils.h"
#include "tests/selfupdate/SelfUpdateFixture.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

class UpdateCheckTest : public SelfUpdateTest {};

TEST_F(UpdateCheckTest, TheVersionRequestNamesBothEntriesThenTheMachineAndCarriesTheUsersToken) {
  context->m_selfUpdateFeatureValue.set("6.2.0");
  ASSERT_EQ(machine().downloadVersionXml(), 0);
  EXPECT_EQ(lastVersionQuery(), "name=Starloom&name=LumoRunnel&osVersion=10.15.7&platform=osx10&version=6.2.0");
  const standins::HttpServerRequest request = service.versionRequests().back();
  EXPECT_EQ(request.header("Authorization"), kAccessToken);
  EXPECT_EQ(request.header("x-norvu-app-id"), "tessel-container-desktop");
  EXPECT_FALSE(request.header("x-api-key").empty());
  EXPECT_FALSE(request.header("User-Agent").empty());
  EXPECT_EQ(machine().getVersionXML(), service.versionDocument("6.2.0"));
  EXPECT_EQ(machine().getRunnelVersionfromApplicationXML(), "5.3.0.12");
  EXPECT_FALSE(log.contains(kAccessToken));

  context->m_selfUpdateFeatureValue.set("");
  ASSERT_EQ(machine().downloadVersionXml(), 0);
  EXPECT_EQ(lastVersionQuery(), "name=Starloom&name=LumoRunnel&osVersion=10.15.7&platform=osx10")
      << "the public release is asked for without a version";
  EXPECT_TRUE(log.contains("Making call without version number"));
}

TEST_F(UpdateCheckTest, AVersionFromFeatureDataCannotAddToTheQuery) {
  context->m_selfUpdateFeatureValue.set("6.2&platform=evil");
  machine().downloadVersionXml();
  EXPECT_EQ(lastVersionQuery(),
            "name=Starloom&name=LumoRunnel&osVersion=10.15.7&platform=osx10&version=6.2%26platform%3Devil");
}

TEST_F(UpdateCheckTest, EachWayTheCheckEndsGivesItsStateAndItsEvent) {
  // An on-load check with no UI and the preference off parks in the update-available state after a tray notice.
  struct Case {
    const char* name;
    std::string requested;
    std::vector<standins::HttpReply> failures;
    int result;
    std::map<std::string, std::string> event;  // the last detection event's fields that tell the cases apart
  };
  const std::vector<Case> cases = {
      {"public release", "", {}, 0, {}},
      {"the requested release", "6.2.0", {}, 0, {}},
      {"one failed fetch is retried", "", {{.status = 404}}, 0, {{"event.error_code", "3"}}},
      {"two failed fetches",
       "",
       {{.status = 404}, {.status = 404}},
       3,
       {{"event.error_code", "3"}, {"yarrow.sub_error_code", "-999"}, {"yarrow.HarlErrorCode", "404"}}},
      {"no desktop-app entry", "7.0", {}, 4, {{"event.error_code", "4"}, {"yarrow.sub_error_code", "1"}}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    host.clear();
    context->m_selfUpdateFeatureValue.set(each.requested);
    service.failNext(each.failures);
    machine().launchSelfUpdateWorkflow("", true);
    EXPECT_EQ(machine().getCurrentSUErrorState(), each.result);
    EXPECT_EQ(machine().getCurrentSelfUpdateState(), each.result == 0 ? SU_UPDATE_AVAILABLE_STATE : SU_EXIT_STATE);
    EXPECT_EQ(count("ShowTrayNotification"), each.result == 0 ? 1U : 0U);
    machine().exitSelfUpdateMachine();
    const auto events = ingestEvents();
    if (each.event.empty()) {
      EXPECT_THAT(events, IsEmpty());
      continue;
    }
    // Each failed fetch reports itself, and so does the end of the check.
    ASSERT_EQ(events.size(), each.failures.size() + (each.result == 4 ? 1 : 0));
    EXPECT_EQ(events.back().at("event.type"), "detect");
    for (const auto& [field, value] : each.event) EXPECT_EQ(events.back().at(field), value) << field;
  }
}

TEST_F(UpdateCheckTest, TheDetectionEventDescribesItsErrorAndTakesTheCallersFieldsLast) {
  machine().sendSelfUpdateDisabledAnalytics(SU_ERROR_UI_LAUNCH_FAILED, -1, {});
  machine().sendSelfUpdateDisabledAnalytics(static_cast<SelfUpdateErrorStates>(42), 7, {{"event.type", "mine"}});
  const auto events = ingestEvents();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].at("event.error_desc"), "Update detection failed due to failure in launching UI for SelfUpdate");
  EXPECT_EQ(events[0].at("yarrow.sub_error_code"), "-1");
  EXPECT_EQ(events[0].at("event.workflow"), "Bootstrap");
  EXPECT_EQ(events[1].at("event.error_desc"), "");
  EXPECT_EQ(events[1].at("event.error_code"), "42");
  EXPECT_EQ(events[1].at("event.type"), "mine");
}

TEST_F(UpdateCheckTest, WithoutAnInstallManagerTheCheckFails) {
  if (!inOwnProcess()) return runInOwnProcess();  // an install manager once loaded stays for the process
  std::filesystem::remove(InstallManagers::marlFolder() + "/NorvuMarl.dylib");
  machine().launchSelfUpdateWorkflow("", true);
  EXPECT_EQ(machine().getCurrentSUErrorState(), SU_ERROR_MARL_CHECK_FAILED);
  EXPECT_EQ(machine().getCurrentSelfUpdateState(), SU_EXIT_STATE);
  const auto events = ingestEvents();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].at("event.error_code"), "6");
  EXPECT_EQ(events[0].at("yarrow.sub_error_code"), "0");
}

TEST_F(UpdateCheckTest, AReleaseThatDiffersFromTheOneAskedForIsNotOffered) {
  service.answerAlways("6.2.0");
  context->m_selfUpdateFeatureValue.set("6.2.0 ");
  machine().launchSelfUpdateWorkflow("", true);
  EXPECT_EQ(machine().getCurrentSUErrorState(), SU_ERROR_VERSION_MISMATCH);
  const auto events = ingestEvents();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].at("yarrow.dovanVersion"), "6.2.0 ");
  EXPECT_EQ(events[0].at("yarrow.appXmlVersion"), "6.2.0");
  EXPECT_EQ(events[0].at("yarrow.sub_error_code"), "-1");
}

TEST_F(UpdateCheckTest, AnAbsentPreferenceIsWrittenFromTheUserContextDefaultAndStaleCopiesGo) {
  std::string temporary;
  ASSERT_TRUE(TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kTemporary, temporary));
  const std::string copy = sandbox.writeFile(temporary + "/Starloom Installer.app/Contents/Info.plist", "x");
  const std::string relaunch =
      sandbox.writeFile(temporary + "/F14F3523-433D-4E0E-A5DF-0C0AFD3377665/Starloom Installer.app/x", "x");
  for (const auto& [stored, fromContext, mode, written] :
       {std::tuple{"", true, 1, "ON"}, {"", false, 2, "OFF"}, {"ON", false, 1, ""}, {"on", true, 2, ""}}) {
    host.clear();
    preference = stored;
    context->m_alwaysUpToDateDefault = fromContext;
    machine().readPrefAndUpdateService();
    EXPECT_EQ(machine().m_autoUpdateMode, mode) << stored;
    EXPECT_EQ(machine().m_isAutoUpdatePrefOn, mode == 1);
    const auto writes = host.sent("SetValue");
    if (*written == '\0') {
      EXPECT_THAT(writes, IsEmpty());
    } else {
      ASSERT_EQ(writes.size(), 1U);
      EXPECT_THAT(writes[0].xmlData, XmlAt("/zetprefs/value", written));
      EXPECT_THAT(writes[0].xmlData, XmlAt("/zetprefs/persist", "true"));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(copy).parent_path().parent_path()));
  EXPECT_FALSE(std::filesystem::exists(temporary + "/F14F3523-433D-4E0E-A5DF-0C0AFD3377665"));
}

}  // namespace
