#include <thread>

#include "selfupdate/SelfUpdateStateMachine.h"
#include "tests/core/HandlerTest.h"
#include "tests/support/XmlMatchers.h"
#include "ui/ContainerUIClient.h"
#include "ui/NotificationIconData.h"

namespace {

class UIRecordHandlersTest : public HandlerTest {
protected:
  void TearDown() override {
    setSelfUpdate(0, 0);
    HandlerTest::TearDown();
  }

  static void setSelfUpdate(int state, int errorState) {
    SelfUpdateStateMachine::getInstance()->m_currentState = state;
    SelfUpdateStateMachine::getInstance()->m_errorState = errorState;
  }

  static std::string icon(const char* type, bool showCount, int count) {
    return "<NotificationIconData><iconType>" + std::string(type) + "</iconType><showCount>" +
           (showCount ? "true" : "false") + "</showCount><count>" + std::to_string(count) +
           "</count></NotificationIconData>";
  }

  /// The last icon the container was sent.
  std::string lastIcon() const {
    const auto sent = host.sent("ChangeNotificationIcon");
    return sent.empty() ? "" : sent.back().xmlData;
  }
};

TEST_F(UIRecordHandlersTest, PanelIconsCombineByPriorityAndSumTheirCounts) {
  EXPECT_EQ(handle(fromPanel("ChangeNotificationIcon", icon("sync", true, 1))), "false");
  EXPECT_TRUE(host.sent().empty()) << "the desktop app is not running: nothing stored, nothing sent";

  startDesktopApp();
  struct Step {
    const char* panel;
    const char* instance;
    std::string payload;
    std::string combined;
  };
  const Step steps[] = {
      {"Files_BL", "1", icon("badge", false, 2), icon("badge", false, 2)},
      {"Files_BL", "2", icon("syncpaused", true, 3), icon("badge", true, 5)},
      {"Apps_BL", "", icon("syncerror", false, -1), icon("syncerror", true, 4)},
      {"Apps_BL", "", icon("normal", false, 10), icon("badge", true, 15)},
      {"Files_BL", "1", "not xml", icon("syncpaused", true, 13)},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(handle(fromPanel("ChangeNotificationIcon", step.payload, step.panel, step.instance)), "true");
    EXPECT_THAT(lastIcon(), SameXml(step.combined)) << step.panel << step.instance << " " << step.payload;
  }
  const auto sent = host.sent("ChangeNotificationIcon");
  ASSERT_EQ(sent.size(), 5u) << "sent on every call";
  EXPECT_EQ(sent[0].targetID, "YarrowContainer_Native");
  EXPECT_TRUE(sent[0].isAsync);
  EXPECT_TRUE(sent[0].mainThread);

  const auto& icons = ApplicationContext::GetInstance()->m_panelNotificationIcons;
  EXPECT_EQ(icons.size(), 3u);
  EXPECT_TRUE(icons.contains("Files_BL{|}1.0{|}2"));
  EXPECT_TRUE(icons.contains("Apps_BL{|}1.0{|}"));
}

TEST_F(UIRecordHandlersTest, PanelsThatChangeTheirIconsAtOnceAreAllCounted) {
  startDesktopApp();
  std::vector<std::thread> panels;
  for (int panel = 0; panel < 8; ++panel) {
    panels.emplace_back([panel] {
      for (int count = 1; count <= 20; ++count)
        handle(fromPanel("ChangeNotificationIcon", icon("badge", false, count), "Panel" + std::to_string(panel)));
    });
  }
  for (std::thread& panel : panels) panel.join();
  EXPECT_EQ(host.sent("ChangeNotificationIcon").size(), 160u);
  EXPECT_EQ(ApplicationContext::GetInstance()->m_panelNotificationIcons.size(), 8u);
  handle(fromPanel("ChangeNotificationIcon", icon("normal", false, 0), "Panel0"));
  EXPECT_THAT(lastIcon(), SameXml(icon("badge", false, 7 * 20)));
}

TEST_F(UIRecordHandlersTest, AResetClearsOneTypeAndSendsOnlyTheCombinedType) {
  EXPECT_EQ(handle(fromPanel("ResetPanelsNotificationIconState", "0")), "true");
  EXPECT_THAT(lastIcon(), SameXml(icon("normal", false, 0))) << "no entry: an empty record";

  startDesktopApp();
  handle(fromPanel("ChangeNotificationIcon", icon("sync", true, 4), "Files_BL"));
  handle(fromPanel("ChangeNotificationIcon", icon("offline", false, 1), "Apps_BL"));
  for (const auto& [payload, reply, combined] : {
           std::tuple{"5", "true", "sync"},
           {"0x4", "true", "sync"},
           {"0", "true", "normal"},
           {"-1", "true", "normal"},
       }) {
    EXPECT_EQ(handle(fromPanel("ResetPanelsNotificationIconState", payload)), reply) << payload;
    EXPECT_THAT(lastIcon(), SameXml(icon(combined, false, 0))) << payload << ": counts go out empty";
  }
  const std::size_t sends = host.sent("ChangeNotificationIcon").size();
  for (const char* refused : {"", "6", "0x10"}) {
    log.clear();
    EXPECT_EQ(handle(fromPanel("ResetPanelsNotificationIconState", refused)), "false") << refused;
  }
  EXPECT_TRUE(log.contains("Invalid input state. Ignoring Request"));
  EXPECT_EQ(host.sent("ChangeNotificationIcon").size(), sends);
}

TEST_F(UIRecordHandlersTest, ARunningSelfUpdateDropsPanelsDialogsButNotItsOwnNoNetworkAlert) {
  for (const auto& [state, errorState, source, reply] : {
           std::tuple{0, 0, "Apps_BL", "true"},
           {9, 0, "Apps_BL", "false"},
           {9, 3, "Apps_BL", "false"},
           {9, 3, "ZetHearth_core", "true"},
           {9, 2, "ZetHearth_core", "false"},
       }) {
    setSelfUpdate(state, errorState);
    log.clear();
    EXPECT_EQ(handle(fromPanel("ShowAlert", "<AlertData/>", source)), reply) << state << errorState << source;
    EXPECT_EQ(log.contains("ignoring ShowAlert Request from Panel."), std::string(reply) == "false");
  }
  setSelfUpdate(1, 3);
  EXPECT_EQ(handle(fromPanel("ShowAlertWithList", "<AlertWithList/>", "ZetHearth_core")), "false");
  setSelfUpdate(0, 0);
  EXPECT_EQ(handle(fromPanel("ShowAlertWithList", "<AlertWithList/>")), "true");
}

TEST_F(UIRecordHandlersTest, TheStatusBarPassesTheSendersReceiverUnlessAnUpdateRuns) {
  const std::string bar =
      "<StatusBar><message>Hi</message><ActionReceiverClientInfo><id>Files_BL</id>"
      "<version>1.0</version><instanceId/></ActionReceiverClientInfo></StatusBar>";
  EXPECT_EQ(handle(fromPanel("ShowStatusBar", bar)), "true");
  setSelfUpdate(2, 0);
  EXPECT_EQ(handle(fromPanel("ShowStatusBar", bar)), "true");
  EXPECT_EQ(handle(fromPanel("HideStatusBar", "")), "true");

  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 2u) << "the second bar is dropped, the hide still goes";
  EXPECT_EQ(sent[0].message, "ShowStatusBar");
  EXPECT_THAT(sent[0].xmlData, XmlAt("//ActionReceiverClientInfo/id", "Files_BL"));
  EXPECT_THAT(sent[0].xmlData, XmlAt("/StatusBar/message", "Hi"));
  EXPECT_TRUE(sent[0].mainThread);
  EXPECT_EQ(sent[1].message, "HideStatusBar");
}

TEST_F(UIRecordHandlersTest, TrayNotificationsStopAtTheUpdateScreen) {
  const std::string tray =
      "<TrayNotificationData><title>T</title><iconType>error</iconType>"
      "<onActionMessage>Clicked</onActionMessage></TrayNotificationData>";
  for (const auto& [state, shown] : {std::pair{0, true}, {3, true}, {4, false}, {9, false}}) {
    host.clear();
    setSelfUpdate(state, 0);
    EXPECT_EQ(handle(fromPanel("ShowTrayNotification", tray)), "true");
    ASSERT_EQ(host.sent().size(), shown ? 1u : 0u) << state;
    if (!shown) continue;
    const FakeHost::Sent sent = host.sent()[0];
    EXPECT_EQ(sent.targetID, "TrayNotificationManager_CoreExt");
    EXPECT_EQ(sent.message, "ShowTrayNotification");
    EXPECT_TRUE(sent.isAsync);
    EXPECT_FALSE(sent.mainThread);
    EXPECT_THAT(sent.xmlData, XmlAt("/TrayNotificationData/title", "T"));
    EXPECT_THAT(sent.xmlData, XmlAt("//ActionReceiverClientInfo/id", "ZetHearth_core"))
        << "an empty receiver is the library itself";
  }

  host.clear();
  EXPECT_EQ(handle(fromPanel("handleOSClick", "ignored")), "true");
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(host.sent()[0].targetID, "TrayNotificationManager_CoreExt");
  EXPECT_EQ(host.sent()[0].xmlData, "<data/>");
  EXPECT_TRUE(host.sent()[0].isAsync);
}

TEST_F(UIRecordHandlersTest, TogglesReachTheirTargets) {
  ApplicationContext* context = ApplicationContext::GetInstance();
  EXPECT_EQ(handle(fromPanel("DisableSignOut", "")), "true");
  EXPECT_FALSE(context->m_signOutEnabled);
  EXPECT_EQ(handle(fromPanel("EnableSignOut", "")), "true");
  EXPECT_TRUE(context->m_signOutEnabled);
  handle(fromPanel("EnableMainWindowToHide", ""));
  handle(fromPanel("DisableMainWindowToHide", ""));
  handle(fromPanel("EnableQuit", "", "Files_BL"));
  handle(fromPanel("EnableQuit", ""));
  handle(fromPanel("DisableQuit", ""));
  EXPECT_TRUE(log.contains("EnableQuit...Files_BL"));
  EXPECT_TRUE(log.contains("DisableQuit...Apps_BL"));

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DisableSignOut", "YarrowContainer_JS"},
      {"EnableSignOut", "YarrowContainer_JS"},
      {"EnableMainWindowToHide", "YarrowContainer_Native"},
      {"DisableMainWindowToHide", "YarrowContainer_Native"},
      {"EnableQuit", "YarrowContainer_JS"},
      {"DisableQuit", "YarrowContainer_JS"},
  };
  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), expected.size()) << "the second EnableQuit changes nothing";
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].message, expected[i].first);
    EXPECT_EQ(sent[i].targetID, expected[i].second) << sent[i].message;
    EXPECT_EQ(sent[i].xmlData, "<container/>") << sent[i].message;
    EXPECT_TRUE(sent[i].isAsync) << sent[i].message;
    EXPECT_TRUE(sent[i].mainThread) << sent[i].message;
  }
}

TEST_F(UIRecordHandlersTest, DockAndPinGoOnWithThePinsIndexFromTheSendersTab) {
  handle(fromPanel("UpdateDock", "<Dock><count>4</count></Dock>"));
  handle(fromPanel("PinNavigationTab", "<PinData><type>error</type><index>7</index></PinData>"));
  // The pin's index comes from the panel manager, which may ask the host about the sender's relations on the way.
  const auto dock = host.sent("UpdateDock");
  const auto pin = host.sent("PinNavigationTab");
  ASSERT_EQ(dock.size(), 1u);
  ASSERT_EQ(pin.size(), 1u);
  EXPECT_THAT(dock[0].xmlData, SameXml("<Dock><showCount>false</showCount><count>4</count></Dock>"));
  EXPECT_THAT(pin[0].xmlData, SameXml("<PinData><type>error</type><index>-1</index></PinData>"))
      << "the payload's index is ignored; a sender without a tab has -1";
}

TEST_F(UIRecordHandlersTest, QueriesPassTheContainersAnswerThrough) {
  std::string answer;
  host.reply = [&](const FakeHost::Sent&) { return answer; };
  for (const char* reply : {"true", "", "<odd/>"}) {
    answer = reply;
    EXPECT_EQ(handle(fromPanel("IsMenuItemWithContextEnabled", "<context>signout</context>")), reply);
  }
  const auto sent = host.sent("IsMenuItemWithContextEnabled");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].xmlData, "<context>signout</context>");
  EXPECT_FALSE(sent[0].isAsync);

  for (const auto& [name, reply] : {std::pair{"ErrorDialogAcceptClick", "Success"},
                                    {"ErrorDialogCancelClick", "Success"},
                                    {"showNextScrim", "Success"},
                                    {"ContainerMenuItemClicked", "true"}})
    EXPECT_EQ(handle(fromPanel(name, "<x><context>c</context></x>")), reply) << name;
}

}  // namespace
