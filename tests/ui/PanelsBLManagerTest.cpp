/*
 * Loads panel trees from scripted relationship data, then checks the tabs and sub-panels they give
 * and the messages the manager sends to the core, the panels and the container. The tree tests
 * load their own relations, while the routing tests start from one tree loaded in SetUp with the
 * record cleared. The recorded order is the main evidence, since many rules here say who is told
 * first and who is left out. Some tests run a load, a broadcast or a nested vote at the same time
 * as another call, to check that the manager's locking lets both finish.
 */
#include <functional>
#include <thread>

#include "core/MessageObject.h"
#include "tests/support/XmlMatchers.h"
#include "tests/ui/PanelFixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class PanelTreeTest : public PanelTest {};

TEST_F(PanelTreeTest, TopLevelPanelsLoadInRelativeOrderWithTheirSubPanels) {
  // The fixture answers this load without an instanceID, which the manager takes as a failed load.
  failingLoads = {"Broken_BL"};
  answerFor("Files_BL", "GetTabDisplayName", "Files");
  // Hidden names are the panel names in lower case, without the _BL that the applet ids carry.
  context->m_hiddenPanels.set({"appspanel"});
  // The relations are listed out of order on purpose. An id is the name, an underscore and the
  // type, so Home becomes Home_BL. A missing order sorts between -1 and 1, as a 0 would, which
  // puts Unordered after Early and before AppsPanel.
  loadPanels({
      topLevel("Home", "2"),
      subPanel("AppsChild", "AppsPanel", "2"),
      subPanel("AppsFirst", "AppsPanel", "1"),
      topLevel("AppsPanel", "1"),
      topLevel("Broken", "3"),
      subPanel("Orphan", "Broken", "1"),
      subPanel("Grandchild", "AppsChild", "1"),
      topLevel("Early", "-1"),
      topLevel("Unordered", ""),
      topLevel("Replaced", "5"),
      topLevel("Files", "5"),
      {"Lower", "BL", "1.0", "zetcontainer", "BL", "1.0", "4"},
  });

  EXPECT_THAT(trail({"LoadApplet"}),
              ElementsAre("Early_BL:LoadApplet", "Unordered_BL:LoadApplet", "AppsPanel_BL:LoadApplet",
                          "Home_BL:LoadApplet", "Broken_BL:LoadApplet", "Files_BL:LoadApplet"))
      << "of two with one order only the later loads; a lower-case container name is no container";
  EXPECT_THAT(tabIds(), ElementsAre("Early_BL", "Unordered_BL", "AppsPanel_BL", "Home_BL", "Files_BL"));
  EXPECT_THAT(allIds(), ElementsAre("Early_BL", "Unordered_BL", "AppsPanel_BL", "AppsFirst_BL", "AppsChild_BL",
                                    "Home_BL", "Files_BL"))
      << "a failed panel takes its sub-panels with it; grandchildren are never made";

  // Each tab is followed by its sub-panels in their own order: index 2 is AppsPanel, 3 and 4 are
  // its children AppsFirst and AppsChild, and 6 is Files.
  const auto all = manager().allPanels();
  EXPECT_EQ(all[2]->getInstanceId(), "AppsPanel_BL-1");
  EXPECT_EQ(all[2]->getTabName(), "Apps") << "no display name: the id without its last eight characters";
  EXPECT_EQ(all[6]->getTabName(), "Files");
  // Early_BL has exactly eight characters, so it is at the limit where the id is no longer cut.
  EXPECT_EQ(all[0]->getTabName(), "") << "an id of eight characters or fewer keeps the empty answer";
  EXPECT_FALSE(all[3]->getIsLoaded());
  // The identifier joins id, version and instance id with underscores. A panel that was not loaded
  // has no instance id, so it ends in a bare underscore.
  EXPECT_EQ(all[3]->getPanelIdentifier(), "AppsFirst_BL_1.0_") << "sub-panels are never loaded";
  EXPECT_EQ(all[3]->getParentName(), "AppsPanel");
  // Hiding spreads by name and not by panel: grandchild is added because its parent appschild is
  // hidden by then, although no panel was made for it.
  EXPECT_THAT(context->m_hiddenPanels.get(), ElementsAre("appschild", "appsfirst", "appspanel", "grandchild"))
      << "a hidden parent hides its children, and the walk repeats for every loaded panel";
}

TEST_F(PanelTreeTest, LoadRequestsAddressTheCoreWithEscapedIdentities) {
  // The quote, the less-than sign and the ampersand would each damage an XML attribute if written
  // as they are. Parsing the body and reading the values back proves that they were escaped.
  loadPanels({{"A\"<&", "BL", "1\"0", "ZetContainer", "BL", "1.0", "1"}});
  const auto loads = host.sent("LoadApplet");
  ASSERT_EQ(loads.size(), 1U);
  EXPECT_EQ(loads[0].targetType, "Core");
  EXPECT_EQ(loads[0].sourceID, context->getExternalGateway()->getAppletID());
  const XmlReader body(loads[0].xmlData);
  ASSERT_TRUE(body) << loads[0].xmlData;
  EXPECT_EQ(body.text("/applet/@appletID"), "A\"<&_BL");
  EXPECT_EQ(body.text("/applet/@appletVersion"), "1\"0");

  manager().unloadPanels();
  const auto unloads = host.sent("UnloadApplet");
  ASSERT_EQ(unloads.size(), 1U);
  // The unload goes to the instance that the load returned; the fixture forms that id by adding -1
  // to the applet id.
  EXPECT_EQ(unloads[0].targetInstanceID, "A\"<&_BL-1");
  EXPECT_EQ(XmlReader(unloads[0].xmlData).text("/applet/@appletID"), "A\"<&_BL");
}

TEST_F(PanelTreeTest, NoRelationshipDataMakesNoPanels) {
  // Three ways to have no data: no answer, text that does not parse, and a proper document without
  // elements.
  for (const std::string reply : {"", "<nope", "<applet_relationship_info/>"}) {
    answerFor("Core", "GetAppletRelationshipInfo", reply);
    manager().loadPanels();
    EXPECT_THAT(allIds(), IsEmpty()) << reply;
  }
}

TEST_F(PanelTreeTest, TabIndexClimbsRelationsOnceAndStopsAtALoop) {
  // Sorted by order, Apps is tab 0 and Home is tab 1. Child is no tab, so its index has to come
  // from its parent Home.
  loadPanels({topLevel("Apps", "1"), topLevel("Home", "2"), subPanel("Child", "Home", "1")});
  relatives = {{"Child_BL", "Home_BL"}, {"LoopA", "LoopB"}, {"LoopB", "LoopA"}};

  EXPECT_EQ(manager().getTabIndex("Home_BL", "1.0", true), 1);
  EXPECT_THAT(host.sent("GetAppletRelation"), IsEmpty()) << "a tab is found without asking";
  EXPECT_EQ(manager().getTabIndex("Child_BL", "1.0", false), -1);
  EXPECT_EQ(manager().getTabIndex("Child_BL", "1.0", true), 1);
  // A null version finds the answer that was cached for 1.0, so no second question goes out.
  EXPECT_EQ(manager().getTabIndex("Child_BL", nullptr, true), 1);
  const auto asked = host.sent("GetAppletRelation");
  ASSERT_EQ(asked.size(), 1U) << "the answer is cached";
  EXPECT_EQ(XmlReader(asked[0].xmlData).text("/data/appletVersion"), "1.0");

  EXPECT_EQ(manager().getTabIndex("LoopA", "1.0", true), -1) << "a looping chain belongs to no tab";
  EXPECT_EQ(manager().getTabIndex("Nobody", "1.0", true), -1);
  EXPECT_EQ(manager().getPanelRelation("Nobody", "1.0", "PanelOf"), "");
  // Child was asked once, LoopA and LoopB once each before the loop was noticed, and Nobody twice,
  // because an answer without a relative is not cached: 1 + 2 + 2 = 5.
  EXPECT_EQ(host.sent("GetAppletRelation").size(), 5U) << "a failed query is asked again";
}

TEST_F(PanelTreeTest, UnloadingGoesLastFirstAndOnlyOnce) {
  loadPanels({topLevel("Apps", "1"), topLevel("Home", "2"), subPanel("Child", "Apps", "1")});
  // Clears the load messages, so that the trail holds nothing but the unloading.
  host.clear();
  manager().unloadPanels();
  EXPECT_THAT(trail(), ElementsAre("Home_BL:UnloadApplet", "Apps_BL:UnloadApplet")) << "sub-panels are only dropped";
  manager().unloadPanels();
  // Still the two messages of the first call; the second finds no panels left and sends nothing.
  EXPECT_EQ(trail().size(), 2U);
  EXPECT_THAT(allIds(), IsEmpty());
}

TEST_F(PanelTreeTest, TheCorruptionDialogFreesTheLockThatALoadHolds) {
  hold("GetAppletRelationshipInfo");  // the core does not answer while the dialog is up
  manager().cleanUp();                // nothing to give up
  std::thread load([this] { manager().loadPanels(); });
  // From here the load thread is known to be waiting inside the host's reply with the manager's
  // lock taken. Without this wait cleanUp could run before the load had the lock.
  ASSERT_TRUE(waitUntilHeld());
  manager().cleanUp();
  // The held answer is let go only after this line, so if cleanUp had not freed the lock the test
  // would hang here.
  manager().unloadPanels();  // would wait for the load without the release
  release();
  load.join();
  manager().unloadPanels();  // the load's late release left the lock usable
}

class PanelRoutingTest : public PanelTest {
protected:
  void SetUp() override {
    // Three tabs and one sub-panel: the tabs are Apps, Home and Files, and allPanels gives Apps,
    // Child, Home, Files. Later tests rely on both orders.
    loadPanels({topLevel("Apps", "1"), topLevel("Home", "2"), topLevel("Files", "3"), subPanel("Child", "Apps", "1")});
    // Drops the load messages, so each trail starts with what the test itself causes.
    host.clear();
  }
};

TEST_F(PanelRoutingTest, ABroadcastReachesTheCoreFirstThenEveryTab) {
  manager().broadCastMessageToAllComponents("Init", "abc", true);
  // The core is addressed by type with an empty target id, which is why its line in a trail starts
  // with a colon.
  EXPECT_THAT(trail(), ElementsAre(":Init", "Apps_BL:Init", "Home_BL:Init", "Files_BL:Init"));
  const auto sent = host.sent();
  EXPECT_EQ(sent[0].targetType, "Core");
  EXPECT_EQ(sent[1].targetType, "Applet");
  EXPECT_EQ(sent[1].targetInstanceID, "Apps_BL-1");
  EXPECT_TRUE(sent[1].isAsync);
  EXPECT_EQ(sent[1].sourceID, "") << "panel messages go straight to the host";

  host.clear();
  // Child_BL exists as a panel but gets nothing, and the call gives no sign of that.
  manager().sendMessageToPanel("Ping", "Child_BL", "", false);
  manager().sendMessageToPanel("Ping", "Home_BL", "<x/>", false);
  EXPECT_THAT(trail(), ElementsAre("Home_BL:Ping")) << "sub-panels are not tabs";
}

TEST_F(PanelRoutingTest, TheCopyForThePageCarriesTheDataAsXmlOrText) {
  // Data that parses as XML is nested as elements, other text is escaped, and empty data leaves
  // the payload element out altogether.
  for (const auto& [data, body] : {
           std::pair{"abc", "<data><message>Init</message><payload>abc</payload></data>"},
           {"<proxy><user/></proxy>", "<data><message>Init</message><payload><proxy><user/></proxy></payload></data>"},
           {"", "<data><message>Init</message></data>"},
           {"a<b", "<data><message>Init</message><payload>a&lt;b</payload></data>"},
       }) {
    EXPECT_THAT(PanelsBLManager::broadcastData("Init", data), SameXml(body)) << data;
  }
}

TEST_F(PanelRoutingTest, OnlyAnExactZeroRefusesAVote) {
  // A refusal needs the text 0 in canQuit under response. Everything else is consent, including
  // false, 00, a bare 0 outside XML and no answer, so a panel that does not reply cannot block
  // quitting.
  for (const auto& [vote, quits] : {std::pair{"<response><canQuit>0</canQuit></response>", false},
                                    {"<response><canQuit>false</canQuit></response>", true},
                                    {"<response><canQuit>00</canQuit></response>", true},
                                    {"<response><canQuit>no</canQuit></response>", true},
                                    {"<response><other>0</other></response>", true},
                                    {"0", true},
                                    {"", true}}) {
    host.clear();
    answerFor("Home_BL", "canQuit", vote);
    EXPECT_EQ(manager().shouldQuit(), quits) << vote;
    // Home is the second of three tabs, so its refusal ends the round after two questions and
    // Files is not asked.
    EXPECT_EQ(trail().size(), quits ? 3U : 2U) << "a refusal stops the asking: " << vote;
  }
  // The same rule holds for updating, with an element named after its own question.
  answerFor("Home_BL", "canSelfUpdate", "<response><canSelfUpdate>0</canSelfUpdate></response>");
  EXPECT_FALSE(manager().shouldSelfUpdate());
}

TEST_F(PanelRoutingTest, APanelMayAskForAnotherVoteWhileItVotes) {
  std::atomic<int> nested = 0;
  // Replaces the fixture's answers. The first question to Home starts a whole inner vote, in which
  // Apps, Home and Files all consent with empty text; Home then answers the outer question with 0.
  // The outer vote thus fails before it reaches Files. A lock that is not recursive, held while a
  // panel answers, would stop the inner vote for good.
  host.reply = [&](const FakeHost::Sent& sent) -> std::string {
    // As a panel that answers by asking the library to quit, which puts the question again.
    if (sent.message == "canQuit" && sent.targetID == "Home_BL" && nested++ == 0)
      return manager().shouldQuit() ? "<response><canQuit>0</canQuit></response>" : "";
    return "";
  };
  EXPECT_FALSE(manager().shouldQuit());
  EXPECT_EQ(host.sent("canQuit").size(), 5U) << "two asked, then all three again inside";
}

// The order is the reverse of a broadcast: panels first and the core last, so the panels are told
// before the core starts to shut down. The message to the core is synchronous.
TEST_F(PanelRoutingTest, ShuttingDownTellsThePanelsThenTheCoreWithItsExemptions) {
  EXPECT_TRUE(manager().sendShuttingDownMessageToAllComponents({"CmdCntr_CoreExt"}));
  EXPECT_THAT(trail(),
              ElementsAre("Apps_BL:ShuttingDown", "Home_BL:ShuttingDown", "Files_BL:ShuttingDown", ":ShuttingDown"));
  EXPECT_THAT(host.sent().back().xmlData,
              SameXml("<exemptionList><coreExtension>CmdCntr_CoreExt</coreExtension></exemptionList>"));
  EXPECT_FALSE(host.sent().back().isAsync);
  host.clear();
  manager().sendShuttingDownMessageToAllComponents({});
  // With no exemptions the body is empty text, not an empty exemptionList element.
  EXPECT_EQ(host.sent().back().xmlData, "");
}

TEST_F(PanelRoutingTest, AnUnloadWhileABroadcastRunsLetsTheBroadcastFinish) {
  std::atomic<bool> stop = false;
  std::thread broadcaster([&] {
    while (!stop) manager().broadCastMessageToPanels("Tick", "", false);
  });
  // Waits for a first Tick, so that the unload falls into a running broadcast and not before it.
  ASSERT_TRUE(eventually([&] { return !host.sent("Tick").empty(); }));
  manager().unloadPanels();
  // Set only after the unload has returned, so the broadcaster keeps sending all through it and
  // the panels must stay valid for a round already under way.
  stop = true;
  broadcaster.join();
  host.clear();
  manager().broadCastMessageToPanels("Tick", "", false);
  EXPECT_THAT(trail(), IsEmpty());
}

TEST_F(PanelRoutingTest, SignInAndSignOutReachTheCoreThePanelsAndTheContainer) {
  // This flag is the source of the explicit element: true is sent as 1 and false as 0.
  context->m_explicitSignOut = true;
  manager().signingOut();
  EXPECT_THAT(trail(), ElementsAre(":SigningOut", "Apps_BL:SigningOut", "Home_BL:SigningOut", "Files_BL:SigningOut",
                                   "YarrowContainer_Native:SigningOut"));
  const auto sent = host.sent();
  EXPECT_THAT(sent[0].xmlData, SameXml("<xmlData><guid/><explicit>1</explicit></xmlData>"));
  EXPECT_EQ(sent[1].xmlData, sent[0].xmlData);
  // The container is told last and without the body that the core and the panels get.
  EXPECT_EQ(sent[4].xmlData, "");
  context->m_explicitSignOut = false;
  host.clear();
  manager().signingOut();
  EXPECT_THAT(host.sent()[0].xmlData, XmlAt("/xmlData/explicit", "0"));

  host.clear();
  manager().signInComplete(false, "", "");
  EXPECT_THAT(trail(), ElementsAre(":SignInComplete", "Apps_BL:SignInComplete", "Home_BL:SignInComplete",
                                   "Files_BL:SignInComplete", "YarrowContainer_Native:SignInComplete"));
  const auto signIn = host.sent();
  EXPECT_THAT(signIn[0].xmlData, SameXml("<SignInData><foundToken>false</foundToken><proxy-preferences>"
                                         "<proxy-user/><proxy-password/></proxy-preferences></SignInData>"));
  EXPECT_EQ(signIn[2].xmlData, signIn[0].xmlData);
  // The container's copy is asynchronous and empty, so the proxy user and password do not go there
  // with this message.
  EXPECT_TRUE(signIn[4].isAsync);
  EXPECT_EQ(signIn[4].xmlData, "");
  EXPECT_FALSE(log.contains("proxy-password")) << "the body is never logged";

  host.clear();
  manager().signedOut();
  // The same event has two names: panels get SignedOut, while the core and the container get
  // SignOutComplete.
  EXPECT_THAT(trail(), ElementsAre(":SignOutComplete", "Apps_BL:SignedOut", "Home_BL:SignedOut", "Files_BL:SignedOut",
                                   "YarrowContainer_Native:SignOutComplete"));
}

TEST_F(PanelRoutingTest, SignInViewsAndThePreferencesWindowAreBuiltFromTheirParts) {
  // The ampersand in the address must come out escaped. The empty second argument drops the
  // DelegatedUrl element, whereas an empty first argument to createType3TollanView keeps
  // ParentViewPtr as an empty element.
  manager().createTollanView("https://id.test/?a=1&b=2", "");
  manager().createTollanView("u", "d");
  manager().createType3TollanView("", "u");
  auto sent = host.sent();
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_EQ(sent[0].message, "ShowSignInWorkflow");
  EXPECT_TRUE(sent[0].mainThread);
  EXPECT_THAT(sent[0].xmlData,
              SameXml("<TollanViewXml><TollanUrl>https://id.test/?a=1&amp;b=2</TollanUrl></TollanViewXml>"));
  EXPECT_THAT(sent[1].xmlData,
              SameXml("<TollanViewXml><TollanUrl>u</TollanUrl><DelegatedUrl>d</DelegatedUrl></TollanViewXml>"));
  EXPECT_THAT(sent[2].xmlData, SameXml("<TollanViewXml><ParentViewPtr/><TollanUrl>u</TollanUrl></TollanViewXml>"));

  host.clear();
  manager().showTollanView();
  manager().hideTollanView();
  manager().showType3TollanView();
  manager().hideType3TollanView();
  EXPECT_THAT(trail(),
              ElementsAre("YarrowContainer_Native:ShowTollanView", "YarrowContainer_Native:HideTollanView",
                          "YarrowContainer_Native:ShowType3TollanView", "YarrowContainer_Native:HideType3TollanView"));
  for (const FakeHost::Sent& one : host.sent()) {
    EXPECT_EQ(one.xmlData, "") << one.message;
    EXPECT_FALSE(one.isAsync) << one.message;
    EXPECT_TRUE(one.mainThread) << one.message;
  }

  host.clear();
  answerFor("YarrowContainer_Native", "CreateGeneralPrefsMetaData", "<general/>");
  // Index 1 is Child, a sub-panel that was never loaded. It is the one panel with preferences and
  // still gets CreatePrefsView; the others are skipped.
  manager().allPanels()[1]->setHasPreference(true);
  std::string metadata = "not xml";
  manager().createPrefsWindow(metadata);
  // The general metadata has to be asked for first, because it goes into the body of
  // CreatePreferenceWindow. The views are requested once the window message has been sent.
  EXPECT_THAT(trail(), ElementsAre("YarrowContainer_Native:CreateGeneralPrefsMetaData",
                                   "YarrowContainer_Native:CreatePreferenceWindow",
                                   "YarrowContainer_Native:CreateGeneralPrefsView", "Child_BL:CreatePrefsView"));
  EXPECT_THAT(host.sent("CreatePreferenceWindow")[0].xmlData, SameXml("<config><general/></config>"))
      << "a part that is not XML is left out";
}

TEST_F(PanelRoutingTest, TabRequestsNameTheWebUIsTabs) {
  // Each BL in the text becomes UI, wherever it stands: the tab id ends in _UI, and the BLOB
  // element turns into UIOB in both its tags. routeToPath does the same, so /BLUE/x_BL becomes
  // /UIUE/x_UI.
  manager().showTab("<data><TabId>AppsPanel_BL</TabId><BLOB>BL</BLOB></data>");
  // Unlike showTab, this passes the id on as it is, with its _BL ending.
  manager().switchTab("AppsPanel_BL");
  manager().routeToPath("/BLUE/x_BL");
  // A negative index is not checked or clamped; it is sent to the native container as -1.
  manager().ShowTabWithIndex(-1);
  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 4U);
  EXPECT_EQ(sent[0].targetID, "YarrowContainer_JS");
  EXPECT_EQ(sent[0].message, "ShowTabSilently");
  EXPECT_TRUE(sent[0].isAsync);
  EXPECT_EQ(sent[0].xmlData, "<data><TabId>AppsPanel_UI</TabId><UIOB>UI</UIOB></data>");
  EXPECT_EQ(sent[1].xmlData, "AppsPanel_BL");
  EXPECT_EQ(sent[2].message, "RouteToPath");
  EXPECT_EQ(sent[2].xmlData, "/UIUE/x_UI");
  EXPECT_EQ(sent[3].targetID, "YarrowContainer_Native");
  EXPECT_EQ(sent[3].xmlData, "-1");
  EXPECT_TRUE(sent[3].enableLog);
}

TEST_F(PanelRoutingTest, WindowCommandsAndQueriesReachTheNativeContainerInTheirMode) {
  // One command per row: the message name, the expected body, the two delivery flags and the call
  // that should send it. A new command needs a row with both flags, since a synchronous call off
  // the main thread and an asynchronous one on it are different contracts.
  struct Row {
    const char* name;
    const char* body;
    bool isAsync;
    bool mainThread;
    std::function<void(PanelsBLManager&)> call;
  };
  const std::vector<Row> rows = {
      {"QuitUI", "<quit/>", true, true, [](PanelsBLManager& m) { m.quit("<quit/>"); }},
      {"ClickURButton", "", false, false, [](PanelsBLManager& m) { m.clickURButton(); }},
      {"ClickBackButton", "", false, false, [](PanelsBLManager& m) { m.clickBackButton(); }},
      {"ShowPanelMenuBar", "", false, false, [](PanelsBLManager& m) { m.showPanelMenuBar(); }},
      {"HidePanelMenuBar", "", false, false, [](PanelsBLManager& m) { m.hidePanelMenuBar(); }},
      {"OpenHelpLink", "", false, false, [](PanelsBLManager& m) { m.openHelpLink(); }},
      {"OpenAsWindow", "", true, true, [](PanelsBLManager& m) { m.openAsWindow(); }},
      {"ShowContainerWindow", "", false, true, [](PanelsBLManager& m) { m.showWindow(); }},
      {"GetOSLocale", "", false, false, [](PanelsBLManager& m) { m.getOSLocale(); }},
      {"GetNetworkPreferences", "", false, false, [](PanelsBLManager& m) { m.getNetworkPreferences(); }},
  };
  for (const Row& row : rows) {
    host.clear();
    row.call(manager());
    const auto sent = host.sent();
    // Exactly one message per call, so a command that also told the panels would fail here.
    ASSERT_EQ(sent.size(), 1U) << row.name;
    EXPECT_EQ(sent[0].targetID + ":" + sent[0].message, std::string("YarrowContainer_Native:") + row.name);
    EXPECT_EQ(sent[0].xmlData, row.body) << row.name;
    EXPECT_EQ(sent[0].isAsync, row.isAsync) << row.name;
    EXPECT_EQ(sent[0].mainThread, row.mainThread) << row.name;
  }
}

TEST_F(PanelRoutingTest, NetworkPreferencesReachTheContainerUnlogged) {
  const std::string preferences =
      "<proxy-preferences><proxy-user>u</proxy-user><proxy-password>pw-51</proxy-password></proxy-preferences>";
  // The body must arrive unchanged, password included, so the protection lies in switching logging
  // off for this message and not in editing it.
  manager().onNetworkPreferencesResponse(preferences);
  const auto sent = host.sent("onNetworkPreferencesResponse");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].targetID, "YarrowContainer_Native");
  EXPECT_EQ(sent[0].xmlData, preferences);
  EXPECT_FALSE(sent[0].enableLog) << "the proxy password would be logged";
  EXPECT_FALSE(log.contains("pw-51"));
}

TEST_F(PanelRoutingTest, APreferenceRequestSaysGlobalOnlyWhenAsked) {
  manager().getPreference("app", "key", "d", false);
  manager().getPreference("app", "key", "d", true);
  const auto sent = host.sent("GetValue");
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].targetID, "ZetPrefs_CoreExt");
  // The whole body is compared, so this also proves that no global element is present when the
  // flag is false; the second request adds it with the value true.
  EXPECT_THAT(sent[0].xmlData, SameXml("<zetprefs><appID>app</appID><key>key</key><default>d</default>"
                                       "<encrypted>false</encrypted></zetprefs>"));
  EXPECT_THAT(sent[1].xmlData, XmlAt("/zetprefs/global", "true"));
}

TEST_F(PanelRoutingTest, MenusComeFromEveryProxyWrappedWithItsAddress) {
  answerFor("Apps_BL", "GetMenuList", "<menuItemList><item/></menuItemList>");
  answerFor("Home_BL", "GetMenuList", "<menu/>");
  // The result has one entry per panel in the order of allPanels, so Child is at 1 and Home at 2.
  // A missing or unusable menu becomes an empty string instead of being dropped, which keeps the
  // positions in step with the panels.
  const auto menus = manager().GetMenuListFromAllPanels();
  ASSERT_EQ(menus.size(), 4U) << "sub-panels are asked too";
  EXPECT_THAT(menus[0], SameXml("<PanelMenuItemList><id>Apps_BL</id><version>1.0</version>"
                                "<instanceId>Apps_BL-1</instanceId><menuItemList><item/></menuItemList>"
                                "</PanelMenuItemList>"));
  EXPECT_EQ(menus[1], "") << "a sub-panel without an answer";
  EXPECT_EQ(menus[2], "") << "a menu under another root";
}

}  // namespace
