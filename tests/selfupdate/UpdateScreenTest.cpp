#include "tests/selfupdate/SelfUpdateFixture.h"
#include "tests/support/XmlMatchers.h"

namespace {

class UpdateScreenTest : public SelfUpdateTest {
protected:
  /// A version document with one desktop-app entry.
  static std::string document(const std::string& base, const std::string& path) {
    return "<applications><cdn><secure>" + base +
           "</secure></cdn><application><name>Starloom</name>"
           "<version>6.2.0</version><releaseNotesUrl>" +
           path + "</releaseNotesUrl></application></applications>";
  }
};

TEST_F(UpdateScreenTest, TheNotesAddressJoinsBaseAndPathWithSingleSlashes) {
  for (const auto& [base, path, url] : {
           std::tuple{"https://cdn.test/", "/notes/6.2/", "https://cdn.test/notes/6.2/ClientData.json"},
           {"https://cdn.test", "notes/6.2/", "https://cdn.test/notes/6.2/ClientData.json"},
           {"https://cdn.test", "notes/6.2", "https://cdn.test/notes/6.2/ClientData.json"},
           {"", "notes/6.2", ""},
           {"https://cdn.test", "", ""},
       }) {
    service.answerAlways("");
    service.server().route("GET", standins::PackageService::kApplicationsPath,
                           [doc = document(base, path)](const auto&) { return standins::HttpReply{.body = doc}; });
    ASSERT_EQ(machine().downloadVersionXml(), 0);
    EXPECT_EQ(machine().getResolvedReleaseNotesUrl(), url) << base << " + " << path;
  }
}

TEST_F(UpdateScreenTest, TheScreenCarriesTheNotesThatParseAndThePreference) {
  service.addRelease("6.2.0", R"({"notes": ["Faster"]})");
  ASSERT_EQ(machine().downloadVersionXml(), 0);
  ASSERT_EQ(machine().getReleaseNotes(), 0);
  machine().getApplicationXML();
  machine().m_isAutoUpdatePrefOn = true;
  std::string screen;
  machine().getSelfUpdateInitdata(screen);
  EXPECT_THAT(screen, SameXml("<data><screenType>RELEASE_NOTES</screenType><releaseNotesInfo><version>6.2.0</version>"
                              "<releaseNotesText>{\"notes\": [\"Faster\"]}</releaseNotesText></releaseNotesInfo>"
                              "<ActionButtons><UpdateButton show=\"true\"><clickAction>onInstallSelfUpdateClick"
                              "</clickAction></UpdateButton><UpdatePreferenceCheckbox show=\"true\"><clickAction>"
                              "onSelfUpdatePreferenceCheckBoxClick</clickAction><state>ON</state>"
                              "</UpdatePreferenceCheckbox></ActionButtons></data>"));

  for (const auto& [notes, result] : {std::pair{"not json {", 0}, {"", 11}}) {
    service.addRelease("6.2.0", notes);
    EXPECT_EQ(machine().getReleaseNotes(), result);
    machine().getSelfUpdateInitdata(screen);
    EXPECT_THAT(screen, XmlAt("/data/releaseNotesInfo/releaseNotesText", "")) << "the earlier notes are gone";
  }
}

TEST_F(UpdateScreenTest, TheTrayNoticeInvitesTheUserToLaunchTheAppUnlessNoticesAreHeldBack) {
  machine().showUpdateAvailableTrayNotification();
  const auto notices = host.sent("ShowTrayNotification");
  ASSERT_EQ(notices.size(), 1U);
  EXPECT_THAT(notices[0].xmlData, testing::HasSubstr("LaunchUIIfNotRunning"));
  EXPECT_THAT(notices[0].xmlData, testing::HasSubstr("notificationContext"));

  machine().m_isTrayNotificationAllowed = false;
  machine().showUpdateAvailableTrayNotification();
  EXPECT_EQ(count("ShowTrayNotification"), 1U);
  machine().initiateAndCreateUpdateScreen();
  EXPECT_EQ(count("ShowTrayNotification"), 1U) << "held back while creating the screen too";
  EXPECT_TRUE(machine().m_isTrayNotificationAllowed) << "and allowed again once the screen is created";
  EXPECT_EQ(count("ShowWaitingSpinner"), 1U);
}

}  // namespace
