#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "apps/HearthcoreCommonUtils.h"
#include "apps/deeplinks/DeepLinkManager.h"
#include "os/FileContents.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "tests/core/HandlerTest.h"
#include "tests/support/Lines.h"
#include "tests/support/XmlMatchers.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class DeepLinkHandlersTest : public HandlerTest {
protected:
  DeepLinkHandlersTest() {
    std::string arguments =
        "<CommandLineArguments><appletID>ZetHearth_core</appletID><appletVersion>1.0</appletVersion>"
        "<appletInstanceID>hearth-1</appletInstanceID></CommandLineArguments>";
    ApplicationContext::GetInstance()->getExternalGateway()->initialize(arguments);
  }

  static ApplicationContext& context() { return *ApplicationContext::GetInstance(); }

  /// "content.action" and "event.error_type" of each deep-link event, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> found;
    for (const auto& sent : host.sent("tessel.analytics.ingest.sendEvent")) {
      const XmlReader event(sent.xmlData);
      const std::string error = event.text("//eventParam[@name='event.error_type']");
      found.push_back(event.text("//eventParam[@name='content.action']") + (error.empty() ? "" : " " + error));
    }
    return found;
  }

  std::string opened() const {
    std::optional<std::string> text;
    EXPECT_TRUE(eventually([&] { return (text = os::readFile(sandbox.path("opened"))).has_value(); }));
    std::filesystem::remove(sandbox.path("opened"));
    return text.value_or("");
  }

  void useRecordingOpener() {
    const std::string target = sandbox.path("opened");
    const std::string opener =
        sandbox.writeFile("usr/local/bin/opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + target + ".part && mv " +
                                                      target + ".part " + target + "\n");
    ::chmod(opener.c_str(), 0755);
    sandbox.setSetting("opener", opener);
  }
};

TEST_F(DeepLinkHandlersTest, ACommandLineStartsItsCampaignsAndARestrictedWorkflow) {
  signIn();
  ASSERT_TRUE(context().getDeepLinkManager()->startManagerWorkflow(""));
  const std::string input = sandbox.writeFile(
      "input.xml",
      "<product_info><campaignKey>FROMFILE</campaignKey><context_com_name>n</context_com_name></product_info>");
  const std::string commandLine = XmlBuilder("CommandLineArguments")
                                      .add("inputXmlPath", input)
                                      .add("campaignKey", "K1")
                                      .add("workflow", "launch")
                                      .add("sapCode", "QRVN")
                                      .add(XmlBuilder("nested").add("campaignKey", "NOT"))
                                      .str();
  EXPECT_EQ(handle(fromPanel("ProcessCommandLine", commandLine)), "true");
  const auto found = requests();
  EXPECT_EQ(std::count(found.begin(), found.end(), "FROMFILE"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), "K1"), 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), "workflow:launch{|}sapCode:QRVN restrictedWorkflow"), 1)
      << testing::PrintToString(found);
  for (const std::string& each : found) EXPECT_EQ(each.find("NOT"), std::string::npos);
  // The campaigns go on by themselves: each ends when its card cannot be fetched, before what follows.
  ASSERT_TRUE(eventually([&] {
    const auto all = requests();
    return std::count(all.begin(), all.end(), "FROMFILE fetchDataFailed") == 1 &&
           std::count(all.begin(), all.end(), "K1 fetchDataFailed") == 1;
  })) << testing::PrintToString(requests());

  host.clear();
  for (const std::string payload : {"", "<CommandLineArguments>", "<CommandLineArguments/>"}) {
    EXPECT_EQ(handle(fromPanel("ProcessCommandLine", payload)), "true");
  }
  EXPECT_THAT(requests(), IsEmpty());
}

TEST_F(DeepLinkHandlersTest, ARelaunchStoresTheMarkedCommandLineAndStartsTheStoppedApp) {
  installDesktopApp();
  const std::string commandLine = XmlBuilder("CommandLineArguments")
                                      .add("appletID", "AppsPanel_BL")
                                      .add("appletVersion", "1.0")
                                      .add("instance", "2")
                                      .add("showwindow", "true")
                                      .str();
  EXPECT_EQ(handle(fromPanel("RelaunchWorkflow", commandLine)), "");
  EXPECT_THAT(context().getCmdArgsXml(), XmlAt("/CommandLineArguments/@relaunch", "true"));
  ASSERT_EQ(host.sent("ProcessCommandLine").size(), 1U);
  EXPECT_THAT(host.sent("ProcessCommandLine")[0].xmlData, XmlAt("/CommandLineArguments/@relaunch", "true"));
  ASSERT_TRUE(eventually([&] { return launches().ends_with("--\n"); }));
  EXPECT_THAT(launches(), testing::StartsWith("--appletID=AppsPanel_BL\n--appletVersion=1.0\n--showwindow=true\n"));
  EXPECT_THAT(host.sent("ShowTabSilently"), IsEmpty()) << "nobody is signed in";

  signIn();
  EXPECT_EQ(handle(fromPanel("RelaunchWorkflow",
                             "<CommandLineArguments><appletID>AppsPanel_BL</appletID>"
                             "<appletVersion>1.0</appletVersion></CommandLineArguments>")),
            "");
  ASSERT_EQ(host.sent("ShowTabSilently").size(), 1U);
  EXPECT_THAT(host.sent("ShowTabSilently")[0].xmlData, XmlAt("/data/TabId", "AppsPanel_UI"));

  context().m_forceQuit = true;
  EXPECT_EQ(handle(fromPanel("RelaunchWorkflow", commandLine)), "Quit");
}

TEST_F(DeepLinkHandlersTest, OpenURLAddsItsParametersAndOpensInTheBrowser) {
  useRecordingOpener();
  const std::string page = XmlBuilder("data")
                               .add("url", "https://help.test/page")
                               .add("launchSource", "settings menu")
                               .add("analyticsEventGuid", "G1")
                               .str();
  EXPECT_EQ(handle(fromPanel("OpenURL", page)), "true");
  const std::string url = opened();
  EXPECT_THAT(url, testing::StartsWith("https://help.test/page?guid=G1&product=Starloom%20Desktop"));
  EXPECT_EQ(url.find("location="), std::string::npos) << "a value with a blank is left out";
  EXPECT_NE(url.find("mv=product&mv2=tessel"), std::string::npos);

  for (const std::string payload : {"<data/>", "<data><url/></data>", "not xml"}) {
    EXPECT_EQ(handle(fromPanel("OpenURL", payload)), "true");
  }
  EXPECT_EQ(handle(fromPanel("HandleOpenURL", "<data><url>https://help.test/b</url><clientID>c</clientID></data>")),
            "");
  EXPECT_THAT(opened(), testing::StartsWith("https://help.test/b?"));
  EXPECT_EQ(handle(fromPanel("HandleOpenURL", "")), "");
}

TEST_F(DeepLinkHandlersTest, OnlyWebAddressesAreHandedToTheOpener) {
  const std::string record = sandbox.path("opened.log");
  const std::string opener =
      sandbox.writeFile("usr/local/bin/opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + record + "\n");
  ::chmod(opener.c_str(), 0755);
  sandbox.setSetting("opener", opener);
  for (const char* url : {"file:///usr/share/applications/x.desktop", "/usr/bin/xterm", "xterm", "javascript:alert(1)",
                          "ftp://files.test/a", "mailto:someone@norvu.test", "http:/one-slash.test", "https://"}) {
    const std::string payload = XmlBuilder("data").add("url", url).str();
    EXPECT_EQ(handle(fromPanel("OpenURL", payload)), "true") << url;
    EXPECT_EQ(handle(fromPanel("HandleOpenURL", payload)), "") << url;
    EXPECT_TRUE(log.contains(std::string("Inside: OpenURL: Not a web address, not opened: ") + url)) << url;
    EXPECT_TRUE(log.contains(std::string("Inside: HandleOpenURL: Not a web address, not opened: ") + url)) << url;
  }
  // The scheme in any case; these two are the only ones opened.
  handle(fromPanel("OpenURL", XmlBuilder("data").add("url", "HTTPS://help.test/a").str()));
  handle(fromPanel("HandleOpenURL", XmlBuilder("data").add("url", "http://help.test/b").str()));
  std::vector<std::string> seen;
  EXPECT_TRUE(eventually([&] {
    seen = lines(os::readFile(record).value_or(""));
    return seen.size() >= 2;
  }));
  ASSERT_EQ(seen.size(), 2u);
  std::ranges::sort(seen);
  EXPECT_THAT(seen[0], testing::StartsWith("HTTPS://help.test/a?"));
  EXPECT_THAT(seen[1], testing::StartsWith("http://help.test/b?"));
}

TEST_F(DeepLinkHandlersTest, ASwitchTabShowsARunningAppsTabOrStartsTheAppOnIt) {
  installDesktopApp();
  context().setCmdArgsXml("<CommandLineArguments/>");
  os::Clock::setSpeed(1000);
  context().m_uiLaunched = true;  // cleared by a start that waits for the UI to come up
  EXPECT_EQ(handle(fromPanel("switchTabAndLaunchBromIfNotRunning", "<data><TabId>AppsPanel_BL</TabId></data>")),
            "true");
  ASSERT_TRUE(eventually([&] { return launches().ends_with("--\n"); }));
  EXPECT_EQ(launches(), "--appletID=AppsPanel_UI\n--\n");
  EXPECT_FALSE(context().m_uiLaunched);
  ASSERT_TRUE(eventually([] { return norvu::Hearthcore::HearthcoreCommonUtils::isStarloomRunning(); }));
  EXPECT_EQ(handle(fromPanel("switchTabAndLaunchBromIfNotRunning", "<data><TabId>AppsPanel_BL</TabId></data>")),
            "true");
  ASSERT_EQ(host.sent("ShowTabSilently").size(), 1U);
  EXPECT_THAT(host.sent("ShowTabSilently")[0].xmlData, XmlAt("/data/TabId", "AppsPanel_UI"));
  EXPECT_EQ(host.sent("ShowContainerWindow").size(), 1U);
}

TEST_F(DeepLinkHandlersTest, AnAddOnsPromptGoesOutAsANoticeAndItsClickGoesBack) {
  const std::string request = "<request><request-id>R7</request-id></request>";
  host.reply = [](const FakeHost::Sent& sent) {
    if (sent.message != "LocalizeData") return std::string();
    return XmlBuilder("localizedData").add("data", "text of " + XmlReader(sent.xmlData).text("//data")).str();
  };
  EXPECT_EQ(handle(fromPanel("AddOnPromptDialogRequestNotification", request)), "");
  ASSERT_EQ(host.sent("ShowTrayNotification").size(), 1U);
  const XmlReader notice(host.sent("ShowTrayNotification")[0].xmlData);
  EXPECT_EQ(notice.text("//title"), "text of $$$/Dunmore/LumoTitle");
  EXPECT_EQ(notice.text("/*/message"), "text of $$$/Dunmore/AddOnAuthDialogPrompNotification");
  EXPECT_EQ(notice.text("//onActionMessage"), "AddOnShowPromptDialogResponseToCoreExt");
  EXPECT_EQ(notice.text("//context"), request);

  EXPECT_EQ(handle(fromPanel("AddOnShowPromptDialogResponseToCoreExt", request)), "");
  const auto answers = host.sent("PromptAuthDialog");
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answers[0].targetID, "Gorrim_BL");
  EXPECT_EQ(answers[0].sourceID, "ZetHearth_core");
  EXPECT_TRUE(answers[0].isAsync);
  EXPECT_THAT(answers[0].xmlData, XmlAt("/response/request-id", "R7"));
}

TEST_F(DeepLinkHandlersTest, TheUIsAnswersReachTheManagerAndARelaunchConfirmationQuits) {
  for (const char* name : {"SwitchTabResponse", "ShowInstallAppPromptAck", "ShowInstallAppPromptResponse",
                           "OpenDocumentDeepLinkWorkflowAction"}) {
    EXPECT_EQ(handle(fromPanel(name, "<data><response>cancel</response></data>")), "true") << name;
  }
  EXPECT_EQ(handle(fromPanel("OnSessionChange", "<session/>")), "true");
  ASSERT_FALSE(host.sent("OnSessionChange").empty());
  EXPECT_EQ(host.sent("OnSessionChange")[0].xmlData, "<session/>");

  EXPECT_EQ(handle(fromPanel("RelaunchConfirmationDone", "<x/>")), "true");
  ASSERT_EQ(host.sent("relaunchClicked").size(), 1U);
  EXPECT_EQ(host.sent("relaunchClicked")[0].targetType, "ProcessExe");
  EXPECT_FALSE(host.sent("Relaunching").empty());
  EXPECT_TRUE(context().m_forceQuit);
}

}  // namespace
