#include "platform/xml/XmlReader.h"
#include "standins/host/Host.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

using standins::Host;
using standins::HostMessage;

namespace {

class PanelMessagesTest : public RootTest {
protected:
  void SetUp() override { ASSERT_EQ(host.initialize(), 0); }

  std::string ask(const std::string& name, const std::string& xml = "") {
    return host.send(HostMessage::toLibrary(name, xml)).text;
  }

  Host host;
};

TEST_F(PanelMessagesTest, ATabRequestReachesTheWebUIUnderItsTabName) {
  EXPECT_EQ(ask("ShowTab", "<data><TabId>AppsPanel_BL</TabId></data>"), "true");
  const auto shown = host.waitForMessage("ShowTabSilently");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->targetID, "YarrowContainer_JS");
  EXPECT_THAT(shown->xmlData, XmlAt("/data/TabId", "AppsPanel_UI"));

  EXPECT_EQ(ask("ShowTabSilently", "not xml BL"), "true");
  const auto silent = host.waitForMessage("ShowTabSilently", 10s, 2);
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->xmlData, "not xml UI");
  EXPECT_TRUE(host.logged("Input Xml is not Valid"));
}

TEST_F(PanelMessagesTest, ABroadcastRunsTheLibrarysOwnHandlerThenReachesTheCore) {
  EXPECT_EQ(ask("BroadCastMessageToAllPanels", "<xmlData><payload>x</payload></xmlData>"), "false");
  EXPECT_EQ(ask("BroadCastMessageToAllPanels", "nope"), "false");
  EXPECT_EQ(ask("BroadCastMessageToAllPanels",
                "<xmlData><message>ShowTab</message><payload><data><TabId>Files_BL</TabId></data></payload>"
                "</xmlData>"),
            "true");
  // The payload is read as its text, so markup inside it does not survive.
  const auto shown = host.waitForMessage("ShowTabSilently");
  ASSERT_TRUE(shown) << "the library's own handler ran";
  EXPECT_EQ(shown->xmlData, "Files_UI");
  const auto core = host.waitForMessage("ShowTab");
  ASSERT_TRUE(core);
  EXPECT_EQ(core->targetType, "Core");
  EXPECT_EQ(core->xmlData, "Files_BL");
}

TEST_F(PanelMessagesTest, TheForcefulPromptCallsTheRequesterBackWithEscapedValues) {
  host.respond("LaunchStarloomHelper",
               [](const HostMessage&) { return std::string("<output><result>a&lt;b</result></output>"); });
  EXPECT_EQ(ask("showForcefulPrompt", "<data><pluginID>p&amp;1</pluginID></data>"),
            "<output><result>a&lt;b</result></output>");
  const auto request = host.waitForMessage("LaunchStarloomHelper");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->targetID, "ElevationManager_CoreExt");
  EXPECT_THAT(request->xmlData, SameXml("<message><shouldShowPrompt>true</shouldShowPrompt><overrideSelfService>false"
                                        "</overrideSelfService><useExistingElevation>false</useExistingElevation>"
                                        "<clientID>ZetHearth_core</clientID></message>"));
  const auto callback = host.waitForMessage("showForcefulPromptCallBack");
  ASSERT_TRUE(callback);
  EXPECT_EQ(callback->targetID, "AppsPanel_BL");
  EXPECT_TRUE(callback->isAsync);
  EXPECT_EQ(callback->xmlData,
            "<responseParams><pluginID>p&amp;1</pluginID><responseStatus>a&lt;b</responseStatus></responseParams>");

  HostMessage anonymous = HostMessage::toLibrary("showForcefulPrompt", "<data><pluginID>p</pluginID></data>");
  anonymous.sourceID = "";
  EXPECT_EQ(host.send(anonymous).text, "");
  EXPECT_EQ(ask("showForcefulPrompt", "<data/>"), "") << "XML without a plug-in id";
  EXPECT_EQ(ask("showForcefulPrompt", "not xml"), "<output><result>a&lt;b</result></output>");
  const auto empty = host.waitForMessage("showForcefulPromptCallBack", 10s, 2);
  ASSERT_TRUE(empty);
  EXPECT_THAT(empty->xmlData, XmlAt("/responseParams/pluginID", ""));
}

TEST_F(PanelMessagesTest, WithoutPanelsOrPolicyTheQueriesAnswerTheNegative) {
  EXPECT_THAT(ask("GetPanelMenuList"), SameXml("<PanelMenuLists/>"));
  EXPECT_THAT(ask("GetHiddenPanelListXml"), SameXml("<panels/>"));
  EXPECT_EQ(ask("IsPanelHidden", "AppsPanel_BL"), "false");
  EXPECT_EQ(ask("IsPanelMasked", "AppsPanel_BL"), "false");
  EXPECT_EQ(ask("FetchDefaultPanel"), "");
  EXPECT_EQ(ask("isSelfServiceInstallEnabled"), "false");
  EXPECT_EQ(ask("GetUserProfileXml"), "") << "nobody is signed in";
  host.respond("IsYarrowVisible", [](const HostMessage&) { return std::string("1"); });
  EXPECT_EQ(ask("IsWindowVisible"), "1");
}

}  // namespace
