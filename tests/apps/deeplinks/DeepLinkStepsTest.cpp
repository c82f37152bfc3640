#include <sys/stat.h>

#include "apps/HearthcoreCommonUtils.h"
#include "apps/deeplinks/OpenDocumentHandler.h"
#include "apps/deeplinks/PanelSwitchHandler.h"
#include "apps/deeplinks/ProductInstallLaunchHandler.h"
#include "apps/deeplinks/RouteToPathHandler.h"
#include "os/ChildProcess.h"
#include "platform/process/ProcessUtils.h"
#include "tests/apps/deeplinks/DeepLinkFixture.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class DeepLinkStepsTest : public DeepLinkTest {
protected:
  static DeepLinkWorkflowData fromUrl(const std::string& query) {
    DeepLinkWorkflowData data;
    data.populateWorkflowDataFromURL("x://o?" + query);
    return data;
  }
};

TEST_F(DeepLinkStepsTest, AnInstallOrLaunchAsksTheAppsPanelToRunTheCampaign) {
  struct Case {
    std::string query;
    std::string minVersion, type, autoLaunch;
    bool showsTab;
  };
  for (const Case& each : {
           Case{"workflow=download&sapCode=QRVN&version=2.0&context_src=mail", "2.0", "install", "true", true},
           Case{"workflow=launch&sapCode=QRVN&minVersion=3.1&version=2.0", "3.1", "launch", "true", true},
           Case{"workflow=install&sapCode=QRVN", "", "install", "true", true},
           Case{"workflow=openDoc&sapCode=QRVN&minVersion=1", "1", "install", "false", false},
       }) {
    host.clear();
    DeepLinkWorkflowData data = fromUrl(each.query);
    data.m_additionalAnalyticsParams["bad name"] = "skipped";
    EXPECT_EQ(ProductInstallLaunchHandler::execute(data), DEEPLINK_ERROR_NONE) << each.query;
    const auto campaigns = host.sent("ExecuteProductCampaign");
    ASSERT_EQ(campaigns.size(), 1U) << each.query;
    EXPECT_EQ(campaigns[0].targetID, "AppsPanel_BL");
    EXPECT_EQ(campaigns[0].targetType, "Applet");
    EXPECT_TRUE(campaigns[0].isAsync);
    const XmlReader request(campaigns[0].xmlData);
    std::vector<std::string> names;
    for (const XmlNode& child : request.children()) names.push_back(child.name());
    const std::vector<std::string> expected =
        each.minVersion.empty()
            ? std::vector<std::string>{"sapCode", "autoLaunchProduct", "type", "analyticsParams"}
            : std::vector<std::string>{"sapCode", "minVersion", "autoLaunchProduct", "type", "analyticsParams"};
    EXPECT_EQ(names, expected) << each.query;
    EXPECT_EQ(request.text("/data/minVersion"), each.minVersion);
    EXPECT_EQ(request.text("/data/autoLaunchProduct"), each.autoLaunch);
    EXPECT_EQ(request.text("/data/type"), each.type);
    EXPECT_EQ(request.text("/data/analyticsParams/campaignType"), each.type);
    EXPECT_EQ(request.text("/data/analyticsParams/campaignMinVersion"), each.minVersion);
    EXPECT_TRUE(request.has("/data/analyticsParams/campaignKey"));
    EXPECT_EQ(request.nodes("/data/analyticsParams/*").size(),
              (each.minVersion.empty() ? 2U : 3U) + (each.query.find("context_src") != std::string::npos ? 1U : 0U))
        << "an outside key that is no element name is left out";
    const auto tabs = host.sent("ShowTabSilently");
    EXPECT_EQ(tabs.size(), each.showsTab ? 1U : 0U) << each.query;
    if (each.showsTab) {
      EXPECT_THAT(tabs[0].xmlData, XmlAt("/data/TabId", "AppsPanel_UI"));
    }
  }
}

TEST_F(DeepLinkStepsTest, AHiddenOrMaskedAppsPanelOrAMissingCodeStopsTheStepBeforeAnythingIsSent) {
  struct Case {
    std::set<std::string> hidden, masked;
    std::string query;
    int result;
  };
  for (const Case& each : {
           Case{{"appspanel_bl"}, {}, "workflow=install&sapCode=P", DEEPLINK_ERROR_APPS_PANEL_HIDDEN},
           Case{{"appspanel"}, {}, "workflow=install&sapCode=P", DEEPLINK_ERROR_APPS_PANEL_HIDDEN},
           Case{{}, {"appspanel"}, "workflow=install&sapCode=P", DEEPLINK_ERROR_APPS_PANEL_HIDDEN},
           Case{{}, {"appspanel_bl"}, "workflow=install&sapCode=P", DEEPLINK_ERROR_NONE},
           Case{{}, {}, "workflow=install&version=1", DEEPLINK_ERROR_INVALID_DATA},
       }) {
    host.clear();
    context->m_hiddenPanels.set(each.hidden);
    context->m_maskedPanels.set(each.masked);
    DeepLinkWorkflowData data = fromUrl(each.query);
    EXPECT_EQ(ProductInstallLaunchHandler::execute(data), each.result) << each.query;
    EXPECT_EQ(count("ExecuteProductCampaign"), each.result == DEEPLINK_ERROR_NONE ? 1U : 0U);
  }
}

TEST_F(DeepLinkStepsTest, APanelSwitchNamesOneOfThreePanelsExactly) {
  for (const auto& [panel, result, tab] : {std::tuple{"apps", 0, "AppsPanel_UI"},
                                           {"yourwork", 0, "YourworkPanel_UI"},
                                           {"discover", 0, "DiscoverPanel_UI"},
                                           {"Apps", 5, ""},
                                           {"store", 5, ""}}) {
    host.clear();
    DeepLinkWorkflowData data = fromUrl(std::string("workflow=panel&panelId=") + panel + "&context_a=1");
    data.m_campaignKey = "K1";
    EXPECT_EQ(PanelSwitchHandler::execute(data), result) << panel;
    const auto tabs = host.sent("ShowTabSilently");
    ASSERT_EQ(tabs.size(), result == 0 ? 1U : 0U) << panel;
    if (result != 0) continue;
    EXPECT_THAT(tabs[0].xmlData, XmlAt("/data/TabId", tab));
    EXPECT_THAT(tabs[0].xmlData, XmlAt("/data/Source", "Campaign"));
    EXPECT_THAT(tabs[0].xmlData, XmlAt("/data/AnalyticsParameters/campaignKey", "K1"));
    EXPECT_THAT(tabs[0].xmlData, XmlAt("/data/AnalyticsParameters/surfaceId", "OrrinExternal"));
    EXPECT_THAT(tabs[0].xmlData, XmlAt("/data/AnalyticsParameters/context_a", "1"));
  }
  DeepLinkWorkflowData empty = fromUrl("workflow=panel");
  EXPECT_EQ(PanelSwitchHandler::execute(empty), DEEPLINK_ERROR_INVALID_DATA);
}

TEST_F(DeepLinkStepsTest, ARouteStartsTheStoppedAppOnItsPathAndSendsARunningOneThere) {
  const std::string app = installDesktopApp();
  context->setCmdArgsXml("<CommandLineArguments/>");
  os::Clock::setSpeed(1000);  // the launch waits for a UI that the stand-in never reports
  DeepLinkWorkflowData data = fromUrl("workflow=routeToPath&routePath=a%2Fb%7B%7C%7Dc%20d&path=ignored");
  EXPECT_EQ(RouteToPathHandler::execute(data), DEEPLINK_ERROR_NONE);
  ASSERT_TRUE(eventually([&] { return launchesBeside(app).ends_with("--\n"); }));
  EXPECT_EQ(launchesBeside(app), "--workflow=routeToPath\n--routePath=a%2Fb%7B%7C%7Dc%20d\n--\n");
  EXPECT_EQ(count("RouteToPath"), 0U);

  ASSERT_TRUE(eventually([] { return norvu::Hearthcore::HearthcoreCommonUtils::isStarloomRunning(); }));
  DeepLinkWorkflowData byPath = fromUrl("workflow=routeToPath&path=%2Fhome{|}%2Fapps");
  EXPECT_EQ(RouteToPathHandler::execute(byPath), DEEPLINK_ERROR_NONE);
  const auto routes = host.sent("RouteToPath");
  ASSERT_EQ(routes.size(), 1U);
  const XmlReader route(routes[0].xmlData);
  EXPECT_EQ(route.texts("/data/RoutePath"), (std::vector<std::string>{"/home", "/apps"}));
  EXPECT_EQ(route.text("/data/AnalyticsParameters/surfaceId"), "OrrinExternal");
  EXPECT_EQ(count("ShowContainerWindow"), 1U);

  DeepLinkWorkflowData noPath = fromUrl("workflow=routeToPath");
  EXPECT_EQ(RouteToPathHandler::execute(noPath), DEEPLINK_ERROR_INVALID_DATA);
}

TEST_F(DeepLinkStepsTest, ARouteWhoseAppCannotStartFails) {
  DeepLinkWorkflowData data = fromUrl("workflow=routeToPath&routePath=/home");
  EXPECT_EQ(RouteToPathHandler::execute(data), DEEPLINK_ERROR_APP_LAUNCH_FAILED);
}

TEST_F(DeepLinkStepsTest, TheAllowListAdmitsTheRealHostOnly) {
  context->m_allowedDocumentDomains.set(" https://xx.good.test{|}https://docs.test{|}http://files.test/pub/{|}\n");
  for (const auto& [url, allowed] : {
           std::pair{"https://good.test/a.pdf", true},
           {"https://sub.good.test/a.pdf?x=1", true},
           {"https://sub.good.test", true},
           {"https://sub.good.test:8443/a", true},
           {"https://evilgood.test/a.pdf", false},
           {"https://evil.test#.good.test/", false},
           {"https://evil.test?.good.test/", false},
           {"https://evil.test\\.good.test/", false},
           {"https://x.good.test@evil.test/", false},
           {"http://sub.good.test/a.pdf", false},
           {"https://docs.test/a.pdf", true},
           {"https://docs.test", true},
           {"https://docs.test:8443/a.pdf", true},
           {"https://docs.test:/a.pdf", false},
           {"https://docs.test:8443.evil.test/a.pdf", false},
           {"https://docs.test.evil.test/a.pdf", false},
           {"https://docs.test@evil.test/", false},
           {"http://files.test/pub/a.pdf", true},
           {"http://files.test/private/a.pdf", false},
       }) {
    EXPECT_EQ(OpenDocumentHandler::isURLAllowed(url), allowed) << url;
  }
  context->m_allowedDocumentDomains.set("");
  EXPECT_FALSE(OpenDocumentHandler::isURLAllowed("https://good.test/a.pdf"));
  context->m_allowedDocumentDomains.set("{|}");
  EXPECT_FALSE(OpenDocumentHandler::isURLAllowed("https://good.test/a.pdf"));
}

TEST_F(DeepLinkStepsTest, TheFirstInstalledEntryAtTheMinimumVersionIsUsed) {
  managers.installCrail(
      "<Crail><ProductsInfo>"
      "<ProductInfo><SAPCode>OTHR</SAPCode><ScrivoVersion>9.0</ScrivoVersion><Platform>osx10</Platform></ProductInfo>"
      "<ProductInfo><SAPCode>QRVN</SAPCode><ScrivoVersion>2.0</ScrivoVersion><Platform>osx10</Platform></ProductInfo>"
      "<ProductInfo><SAPCode>QRVN</SAPCode><ScrivoVersion>3.1</ScrivoVersion><Platform>osx10-64</Platform></"
      "ProductInfo>"
      "</ProductsInfo></Crail>");
  for (const auto& [minVersion, installed, version, platform] : {std::tuple{"", true, "2.0", "osx10"},
                                                                 {"3.0", true, "3.1", "osx10-64"},
                                                                 {"3.1", true, "3.1", "osx10-64"},
                                                                 {"4", false, "", ""}}) {
    std::string foundVersion;
    std::string foundPlatform;
    EXPECT_EQ(OpenDocumentHandler::isProductInstalled("QRVN", minVersion, foundVersion, foundPlatform), installed)
        << minVersion;
    EXPECT_EQ(foundVersion, version);
    EXPECT_EQ(foundPlatform, platform);
  }
  std::string version;
  std::string platform;
  EXPECT_FALSE(OpenDocumentHandler::isProductInstalled("ZLTM", "", version, platform));
}

TEST_F(DeepLinkStepsTest, ADocumentIsRefusedForMissingOrWrongParametersAndOpenedFromTheCloudWithoutStatus) {
  managers.installCrail(
      "<Crail><ProductsInfo><ProductInfo><SAPCode>QRVN</SAPCode><ScrivoVersion>2.0</ScrivoVersion>"
      "<Platform>osx10</Platform><Executable>viewer</Executable></ProductInfo></ProductsInfo></Crail>");
  const std::string viewer = sandbox.install("hearth-desktop-app", InstallManagers::crailFolder() + "/viewer");
  for (const auto& [query, result] : {std::pair{"docType=Cloud&docPath=/d/a.txt&sapCode=QRVN", 5},
                                      {"docType=cloud&sapCode=QRVN", 5},
                                      {"docType=download&docPath=https://nowhere.test/a&sapCode=QRVN", 5},
                                      {"docType=cloud&docPath=/d/a.txt&sapCode=NONE", 9}}) {
    DeepLinkWorkflowData data = fromUrl(std::string("workflow=openDoc&") + query);
    EXPECT_EQ(OpenDocumentHandler::execute(data), result) << query;
  }
  EXPECT_THAT(InstallManagers::calls(InstallManagers::crailFolder(), "crailLaunchProduct"), IsEmpty());

  DeepLinkWorkflowData cloud =
      fromUrl("workflow=openDoc&docType=cloud&docPath=/d/a b.txt&sapCode=QRVN&cmdline=--open={docPath}");
  EXPECT_EQ(OpenDocumentHandler::execute(cloud), DEEPLINK_ERROR_NONE);
  ASSERT_TRUE(eventually([&] { return launchesBeside(viewer).ends_with("--\n"); }));
  EXPECT_EQ(launchesBeside(viewer), "--open=/d/a b.txt\n--\n");
  EXPECT_EQ(count("UpdateOpenDocumentDeepLinkWorkflowStatus"), 0U);
}

TEST_F(DeepLinkStepsTest, ADocumentThatCannotBeOpenedIsAFailedLaunch) {
  managers.installCrail(
      "<Crail><ProductsInfo><ProductInfo><SAPCode>QRVN</SAPCode><ScrivoVersion>2.0</ScrivoVersion>"
      "<Platform>osx10</Platform></ProductInfo></ProductsInfo></Crail>");
  sandbox.setSetting("opener", sandbox.path("usr/bin/no-opener"));
  for (const char* how : {"uri=--version", "uri=viewer://open?path={docPath}", "cmdline={docPathOnly}"}) {
    DeepLinkWorkflowData data =
        fromUrl(std::string("workflow=openDoc&docType=cloud&docPath=/d/a.txt&sapCode=QRVN&") + how);
    EXPECT_EQ(OpenDocumentHandler::execute(data), DEEPLINK_ERROR_APP_LAUNCH_FAILED) << how;
  }
}

TEST_F(DeepLinkStepsTest, TheStatusNamesTheDocumentOrAFallbackAndOnlyForDownloadedDocuments) {
  for (const auto& [docPath, name] : {std::pair{"https://h.test/dir/a.pdf?v=1", "a.pdf?v=1"},
                                      {"https://h.test/dir/", "temp.dat"},
                                      {"https://h.test/..", "temp.dat"},
                                      {"plain", "temp.dat"}}) {
    host.clear();
    DeepLinkWorkflowData data = fromUrl(std::string("workflow=openDoc&docType=download&sapCode=P&docPath=") + docPath);
    EXPECT_TRUE(OpenDocumentHandler::updateProgressOnUI(data, -1, true, false));
    const auto status = host.sent("UpdateOpenDocumentDeepLinkWorkflowStatus");
    ASSERT_EQ(status.size(), 1U);
    EXPECT_THAT(status[0].xmlData, XmlAt("/data/docName", name));
    EXPECT_THAT(status[0].xmlData, XmlAt("/data/progress", "-1"));
    EXPECT_THAT(status[0].xmlData, XmlAt("/data/remove", "true"));
    EXPECT_THAT(status[0].xmlData, XmlAt("/data/forceShow", "false"));
    EXPECT_THAT(status[0].xmlData, XmlAt("/data/workflowIdentifier", data.m_workflowId));
  }
  DeepLinkWorkflowData launch = fromUrl("workflow=launch&sapCode=P");
  EXPECT_FALSE(OpenDocumentHandler::updateProgressOnUI(launch, 0, false, false));
  EXPECT_EQ(count("UpdateOpenDocumentDeepLinkWorkflowStatus"), 1U);
}

}  // namespace
