#include <future>

#include "apps/DeepLinkManager.h"
#include "core/MessageObject.h"
#include "services/LumoDetectVantleProxyServerImpl.h"
#include "services/LumoDetectVantleV2ProxyServerImpl.h"
#include "services/VantleClientManager.h"
#include "standins/Sandbox.h"
#include "standins/http/RawServer.h"
#include "tests/selfupdate/SelfUpdateFixture.h"
#include "tests/support/XmlMatchers.h"
#include "ui/JSManager.h"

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

TEST_F(UpdateScreenTest, FreezingForTheUpdateQuiescesTheAppAndUnfreezingOnlyThawsThePanels) {
  // Before: a web-activity connection, the deep-link manager, both web-activity listeners and the main web view.
  VantleClientManager& vantle = *context->getVantleClientManagerObj();
  vantle.connect("https://vantle.test", VantleClientManager::V1_WORKFLOW, "");
  DeepLinkManager& deepLinks = *context->getDeepLinkManager();
  ASSERT_TRUE(deepLinks.startManagerWorkflow("https://campaign.test"));
  LumoDetectProxyServer* const listeners[] = {context->getLumoDetectVantleProxyServer(),
                                              context->getLumoDetectVantleV2ProxyServer()};
  for (LumoDetectProxyServer* listener : listeners) {
    listener->lumoDetectUserContextData("<prefs><ports><port-no>" + std::to_string(standins::freeLoopbackPort()) +
                                        "</port-no></ports></prefs>");
    ASSERT_TRUE(listener->isProxyServerRunning());
  }
  sandbox.writeFile(standins::kHostPagePath, "<html/>");
  JSManager& browser = *context->getJSManager();
  respond("CreateView", [&](const Sent& sent) {
    MessageObject loaded;
    loaded.message = "PanelsLoadComplete";
    loaded.sourceInstanceID = XmlReader(sent.xmlData).text("/data/instanceID");
    browser.onBrowserMessage(loaded);
    return std::string("true");
  });
  browser.onInitWorkflow();
  ASSERT_TRUE(eventually([&] { return browser.getState() == JSManager::WAIT_FOR_SIGNIN; }));

  EXPECT_EQ(machine().freezePanels(), 0);
  EXPECT_EQ(count("disconnect"), 1U);
  EXPECT_EQ(vantle.currentWorkflow(), VantleClientManager::NO_WORKFLOW);
  EXPECT_FALSE(deepLinks.isEnabled());
  for (LumoDetectProxyServer* listener : listeners) EXPECT_FALSE(listener->isProxyServerRunning());
  EXPECT_EQ(count("freezePanel"), 1U) << "Core, as no panel is loaded";
  EXPECT_EQ(browser.primaryBrowser(), nullptr);
  EXPECT_EQ(count("DeleteView"), 1U);

  machine().unFreezePanels();
  EXPECT_EQ(count("unFreezePanel"), 1U);
  for (LumoDetectProxyServer* listener : listeners) EXPECT_FALSE(listener->isProxyServerRunning());
  EXPECT_FALSE(deepLinks.isEnabled());
}

TEST_F(UpdateScreenTest, FreezingWhileTheWebViewIsStillLoadingReturnsAtOnce) {
  sandbox.writeFile(standins::kHostPagePath, "<html/>");  // the page never reports its panels
  const unsigned int limit = JSManager::panelsLoadWaitMs;
  JSManager::panelsLoadWaitMs = 120000;
  JSManager& browser = *context->getJSManager();
  browser.onInitWorkflow();
  ASSERT_TRUE(eventually([&] { return log.contains("waiting on PANELS_LOAD_COMPLETE"); }));

  auto freeze = std::async(std::launch::async, [&] { return machine().freezePanels(); });
  const bool returned = freeze.wait_for(5s) == std::future_status::ready;
  JSManager::panelsLoadWaitMs = limit;
  ASSERT_TRUE(returned) << "the freeze waited for the page";
  EXPECT_EQ(freeze.get(), 0);
  EXPECT_EQ(browser.primaryBrowser(), nullptr);
  EXPECT_EQ(count("DeleteView"), 1U);
  EXPECT_FALSE(log.contains("primary browser load error")) << "a freeze is no failure of the page";
}

}  // namespace
