/*
 * Sends container commands through a gateway into a fake host and compares the messages it
 * records, then scripts the host's replies to see what the clients make of them. The main fixture
 * gives a plain client and a UI client the same gateway, so a test can set their messages side by
 * side: the UI client asks for the main thread and mostly leaves a record's receiver alone, where
 * the plain client writes its own in. The last test turns to the application context and the
 * self-update state, which outlive a test and are put back by its fixture.
 */
#include <functional>

#include "commandcentre/TollanJumpUrl.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGatewayBase.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"
#include "ui/AlertData.h"
#include "ui/AlertWithListData.h"
#include "ui/ContainerUIClient.h"
#include "ui/DockData.h"
#include "ui/HeaderBarData.h"
#include "ui/NotificationIconData.h"
#include "ui/PinData.h"
#include "ui/ProxyCredentials.h"
#include "ui/SelfUpdateData.h"
#include "ui/StatusBarData.h"
#include "ui/StatusBarManager.h"
#include "ui/TrayNotificationData.h"
#include "ui/TrayNotificationHandler.h"

namespace {

constexpr const char* kNative = "YarrowContainer_Native";
constexpr const char* kJS = "YarrowContainer_JS";

// The fourth field is the usual target and the fifth the alternate one, which takes the quit
// commands. The last is the target type; left empty, it is sent as `Applet`.
const ContainerClientInfo kUIInfo{"ZetHearth_core", "1.0", "inst-9", kNative, kJS, "1.0", ""};

class ContainerClientTest : public testing::Test {
protected:
  ContainerClientTest() { gateway.registerHost(&host.structure); }

  // Reports a wrong count without stopping, since an `ASSERT` cannot be used in a function that
  // returns a value. With no message it gives an empty one, so the caller's checks fail instead of
  // reading the back of an empty list.
  FakeHost::Sent only() const {
    const auto sent = host.sent();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? FakeHost::Sent{} : sent.back();
  }

  // The order matters: members are destroyed from the last up, so the clients go before the
  // gateway they point to, and the gateway before the host registered with it.
  FakeHost host;
  ExternalGatewayBase gateway;
  ContainerClient plain{kUIInfo, &gateway};
  ContainerUIClient ui{kUIInfo, &gateway};
};

// What one command must look like on arrival. `call` takes the base class, so a row can be run on
// either client.
struct Row {
  const char* name;
  const char* target;
  bool isAsync;
  bool mainThread;  // as the plain client sends it
  std::function<void(ContainerClient&)> call;
};

// One row per command that carries no record: what the container is sent.
const std::vector<Row> kCommands = {
    {"HideStatusBar", kNative, true, false, [](ContainerClient& c) { c.hideStatusBar(); }},
    {"HideHeaderBar", kNative, true, false, [](ContainerClient& c) { c.hideHeaderBar(); }},
    {"ShowNavigationBar", kNative, true, false, [](ContainerClient& c) { c.showNavigationBar(); }},
    {"HideNavigationBar", kNative, true, false, [](ContainerClient& c) { c.hideNavigationBar(); }},
    {"ShowFileOpenDialog", kNative, true, true, [](ContainerClient& c) { c.ShowFileOpenDialog(); }},
    {"ShowProxyDialog", kNative, true, false, [](ContainerClient& c) { c.ShowProxyDialog(); }},
    {"EnableSignOut", kNative, true, false, [](ContainerClient& c) { c.enableSignOut(); }},
    {"DisableSignOut", kNative, true, false, [](ContainerClient& c) { c.disableSignOut(); }},
    {"EnableMainWindowToHide", kNative, true, false, [](ContainerClient& c) { c.enableMainWindowToHide(); }},
    {"DisableMainWindowToHide", kNative, true, false, [](ContainerClient& c) { c.disableMainWindowToHide(); }},
    {"OpenHelpLink", kNative, true, false, [](ContainerClient& c) { c.openHelpLink(); }},
    {"EnableQuit", kJS, true, false, [](ContainerClient& c) { c.enableQuit(); }},
    {"DisableQuit", kJS, true, false, [](ContainerClient& c) { c.disableQuit(); }},
    {"EnablePreferences", kNative, true, false, [](ContainerClient& c) { c.enablePreferences(); }},
    {"DisablePreferences", kNative, true, false, [](ContainerClient& c) { c.disablePreferences(); }},
    {"RestartTidewell", kNative, true, false, [](ContainerClient& c) { c.restartTidewell(); }},
    {"ShowReLaunchDialog", kNative, true, true, [](ContainerClient& c) { c.ShowReLaunchDialog(); }},
    {"IsOfflineMode", kNative, false, false, [](ContainerClient& c) { c.isOfflineMode(); }},
    {"ShowContainerWindow", kNative, false, false, [](ContainerClient& c) { c.ShowContainerWindow(); }},
    {"IsOrrinVisible", kNative, false, false, [](ContainerClient& c) { c.IsOrrinVisible(); }},
    {"GetProxyCredentials", kNative, false, false,
     [](ContainerClient& c) {
       ProxyCredentials credentials;
       c.getProxyCredentials(credentials);
     }},
    {"showPII", kNative, false, false, [](ContainerClient& c) { c.showPII(); }},
};

TEST_F(ContainerClientTest, EveryCommandWithoutARecordHasItsNameTargetModeAndBody) {
  for (const Row& row : kCommands) {
    // The cast gives both entries one type, without which the loop could not deduce the list's.
    for (ContainerClient* client : {&plain, static_cast<ContainerClient*>(&ui)}) {
      host.clear();
      row.call(*client);
      const FakeHost::Sent sent = only();
      EXPECT_EQ(sent.message, row.name);
      EXPECT_EQ(sent.targetID, row.target) << row.name;
      EXPECT_EQ(sent.targetType, "Applet") << row.name;
      EXPECT_EQ(sent.targetVersion, "1.0") << row.name;
      EXPECT_EQ(sent.sourceID + "/" + sent.sourceVersion + "/" + sent.sourceInstanceID, "ZetHearth_core/1.0/inst-9");
      EXPECT_EQ(sent.xmlData, "<container/>") << row.name;
      EXPECT_EQ(sent.isAsync, row.isAsync) << row.name;
      // The row's flag counts for the plain client only: `HideStatusBar` is false there and true
      // from the UI client.
      EXPECT_EQ(sent.mainThread, client == &ui || row.mainThread) << row.name << " from the UI client: always";
    }
  }
}

TEST_F(ContainerClientTest, CommandsWithTheCallersDataSendItAsItStands) {
  const std::vector<std::tuple<const char*, bool, bool, std::function<void(ContainerClient&)>>> rows = {
      {"LaunchTollanJumpURL", false, false, [](ContainerClient& c) { c.launchTollanJumpUrl("<a>1</a>"); }},
      {"ShowFileOpenDialogWithData", true, true, [](ContainerClient& c) { c.ShowFileOpenDialog("<a>1</a>"); }},
      {"ShowBottomBarWithClose", true, false, [](ContainerClient& c) { c.showBottomBarWithClose("<a>1</a>"); }},
      {"RemoveBottomBarWithClose", true, false, [](ContainerClient& c) { c.removeBottomBarWithClose("<a>1</a>"); }},
      {"GetConfigParams", false, false,
       [](ContainerClient& c) {
         std::string out;
         c.getConfigParams("<a>1</a>", out);
       }},
  };
  for (const auto& [name, isAsync, mainThread, call] : rows) {
    host.clear();
    call(plain);
    const FakeHost::Sent sent = only();
    EXPECT_EQ(sent.message, name);
    EXPECT_EQ(sent.targetID, kNative);
    EXPECT_EQ(sent.xmlData, "<a>1</a>") << name;
    EXPECT_EQ(sent.isAsync, isAsync) << name;
    EXPECT_EQ(sent.mainThread, mainThread) << name;
  }

  host.clear();
  std::string profile = "old";
  plain.getProfileDataXml(profile);
  EXPECT_EQ(only().message, "GetUserProfileXml");
  // The profile request has an empty body, not the `<container/>` that other commands without data
  // send.
  EXPECT_EQ(only().xmlData, "");
  EXPECT_FALSE(only().isAsync);
}

TEST_F(ContainerClientTest, RecordsAreStampedByAPlainClientOnly) {
  StatusBarData fromPanel;
  fromPanel.receiver = {"Files_BL", "2.0", "p-1"};
  StatusBarData empty;

  // The UI client has to go first: the plain client writes its own receiver into `fromPanel`, and
  // a later call would send that instead of `Files_BL`.
  ui.showStatusBar(fromPanel);
  ui.showStatusBar(empty);
  plain.showStatusBar(fromPanel);
  const auto sent = host.sent("ShowStatusBar");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_THAT(sent[0].xmlData, XmlAt("//ActionReceiverClientInfo/id", "Files_BL"));
  EXPECT_THAT(sent[1].xmlData, XmlAt("//ActionReceiverClientInfo/id", "")) << "empty stays empty";
  EXPECT_THAT(sent[2].xmlData, XmlAt("//ActionReceiverClientInfo/instanceId", "inst-9"));
  EXPECT_EQ(fromPanel.receiver, (ActionReceiverClientInfo{"ZetHearth_core", "1.0", "inst-9"}))
      << "the stamp changes the caller's record";
  for (const FakeHost::Sent& one : sent) EXPECT_TRUE(one.isAsync);

  TrayNotificationData tray;
  ui.showTrayNotification(tray, false);
  EXPECT_EQ(tray.receiver.id, "");
  ui.showTrayNotification(tray, true);
  EXPECT_EQ(tray.receiver.id, "ZetHearth_core") << "stampAlways stamps even from the UI client";

  AlertData alert;
  alert.ActionReceiverClientInfo = {"Apps_BL", "1.0", ""};
  AlertWithListData list;
  ui.ShowTollanErrorDialogNew(alert);
  plain.showAlertWithList(list);
  EXPECT_THAT(host.sent("ShowTollanErrorDialog").at(0).xmlData, XmlAt("//ActionReceiverClientInfo/id", "Apps_BL"));
  EXPECT_THAT(host.sent("ShowAlertWithList").at(0).xmlData, XmlAt("//ActionReceiverClientInfo/id", "ZetHearth_core"));
}

TEST_F(ContainerClientTest, RecordCommandsCarryTheirRecordsAndModes) {
  DockData dock;
  PinData pin;
  HeaderBarData header;
  NotificationIconData icon;
  SelfUpdateData update{{{"b", "2"}, {"a", "1"}}};
  AlertData alert;
  TollanJumpUrlData jump;
  jump.clientId = "client";

  plain.updateDock(dock);
  plain.pinNavigationTab(pin);
  plain.showHeaderBar(header);
  plain.changeNotificationIcon(icon);
  plain.doSelfUpdate(update);
  plain.showAlert(alert, false);
  plain.ShowContinueOfflineBar(alert);
  plain.openTollanJumpUrl(jump);

  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 8u);
  // Written after the calls, because a plain client stamps records in place: a body made
  // beforehand could lack the receiver that was sent.
  const std::vector<std::tuple<const char*, bool, std::string>> expected = {
      {"UpdateDock", true, dock.toXmlString()},
      {"PinNavigationTab", true, pin.toXmlString()},
      {"ShowHeaderBar", true, header.toXmlString()},
      {"ChangeNotificationIcon", true, icon.toXmlString()},
      {"DoSelfUpdate", false, selfUpdateDataToXmlString(update)},
      {"ShowAlert", false, alert.toXmlString()},
      {"ShowContinueOfflineBar", false, alert.toXmlString()},
      {"OpenTollanJumpURL", false, buildJumpUrlDataXml(jump)},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [name, isAsync, body] = expected[i];
    EXPECT_EQ(sent[i].message, name);
    EXPECT_EQ(sent[i].targetID, kNative) << name;
    EXPECT_EQ(sent[i].isAsync, isAsync) << name;
    EXPECT_FALSE(sent[i].mainThread) << name;
    EXPECT_THAT(sent[i].xmlData, SameXml(body)) << name;
  }
}

TEST_F(ContainerClientTest, TheAlternateTargetFallsBackAndTheTypeDefaults) {
  AlertData alert;
  ui.showAlertToContainerUI(alert);
  // The fifth field is empty here. The `true` asks `showAlert` for the alternate target, which
  // falls back to the fourth, the client's own id in this case.
  ContainerClient self({"ZetHearth_core", "1.0", "", "ZetHearth_core", "", "1.0", ""}, &gateway);
  self.showAlert(alert, true);
  // `enableQuit` also goes to the alternate target and falls back to `Core`. The type given as the
  // last field is sent as it stands.
  ContainerClient core({"ZetHearth_core", "1.0", "", "Core", "", "1.0", "Core"}, &gateway);
  core.enableQuit();

  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].targetID, kJS);
  EXPECT_TRUE(sent[0].mainThread);
  EXPECT_FALSE(sent[0].isAsync);
  EXPECT_EQ(sent[1].targetID, "ZetHearth_core") << "no alternate id: the normal target";
  EXPECT_EQ(sent[1].targetType, "Applet");
  EXPECT_EQ(sent[2].targetID, "Core");
  EXPECT_EQ(sent[2].targetType, "Core");
}

TEST_F(ContainerClientTest, RepliesAreReadAsTheTableSays) {
  std::string reply;
  // Captures `reply` by reference, so an assignment below changes the answer to the next call.
  host.reply = [&](const FakeHost::Sent&) { return reply; };

  // Only the exact text `true` means offline: other letter case or a trailing space counts as
  // online.
  for (const auto& [text, offline] :
       {std::pair{"true", true}, {"True", false}, {"true ", false}, {"", false}, {"TRUE", false}}) {
    reply = text;
    EXPECT_EQ(plain.isOfflineMode(), offline) << text;
  }
  // The sense is reversed here: the exact text `PII_ShowingNow` gives false, and the other replies
  // in the table, the empty one included, give true.
  for (const auto& [text, shown] : {std::pair{"", true}, {"PII_ShowingNow", false}, {"pii_showingnow", true}}) {
    reply = text;
    EXPECT_EQ(plain.showPII(), shown) << text;
  }

  TollanJumpUrlData jump;
  // Text that is no number gives 0, so a caller cannot tell it from a reply of `0`.
  for (const auto& [text, number] : {std::pair{"42", 42}, {"-1", -1}, {"", 0}, {"abc", 0}}) {
    reply = text;
    EXPECT_EQ(plain.openTollanJumpUrl(jump), number) << text;
  }

  // Both calls answer false for an empty reply, but only `getConfigParams` leaves the caller's
  // string as it was; `getProfileDataXml` overwrites it.
  reply = "";
  std::string out = "before";
  EXPECT_FALSE(plain.getConfigParams("<q/>", out));
  EXPECT_EQ(out, "before");
  EXPECT_FALSE(plain.getProfileDataXml(out));
  EXPECT_EQ(out, "") << "the profile is always the reply";
  reply = "<cfg/>";
  EXPECT_TRUE(plain.getConfigParams("<q/>", out));
  EXPECT_EQ(out, "<cfg/>");

  // A reply fills in only what it holds: `bob` replaces `u`, and `p` stays because there is no
  // password element. An empty reply and text that does not parse are failures.
  ProxyCredentials credentials{"u", "p"};
  reply = "";
  EXPECT_FALSE(plain.getProxyCredentials(credentials));
  reply = "not xml";
  EXPECT_FALSE(plain.getProxyCredentials(credentials));
  reply = "<proxy-preferences><proxy-user>bob</proxy-user></proxy-preferences>";
  EXPECT_TRUE(plain.getProxyCredentials(credentials));
  EXPECT_EQ(credentials.userName + ":" + credentials.password, "bob:p");

  // These three calls of the UI client answer true even when the reply is `false`, so their result
  // does not tell what the container said.
  reply = "false";
  AlertData alert;
  EXPECT_TRUE(ui.showAlertToContainerUI(alert));
  EXPECT_TRUE(ui.ShowContinueOfflineBar(alert));
  EXPECT_TRUE(ui.showWaitingSpinnerToUI());
  EXPECT_FALSE(plain.showWaitingSpinnerToUI());
  reply = "maybe";
  EXPECT_EQ(ui.isMenuItemWithContextEnabled("<context>x</context>"), "maybe");
}

// Starting with quit disabled, the calls go: disable, no change; enable, sent; enable, no change;
// disable, sent; disable, no change. That makes five calls and two messages. A call that sends
// nothing answers true, and one that sends returns the container's `false`, yet the flag has
// changed all the same.
TEST_F(ContainerClientTest, QuitIsSentOnlyWhenItsFlagChanges) {
  host.reply = [](const FakeHost::Sent&) { return std::string("false"); };
  EXPECT_TRUE(ui.disableQuit()) << "nothing to disable: nothing sent";
  EXPECT_TRUE(host.sent().empty());
  EXPECT_FALSE(ui.enableQuit()) << "the container's answer";
  EXPECT_TRUE(ui.enableQuit()) << "the flag stays set on a refusal, so nothing is sent";
  EXPECT_FALSE(ui.disableQuit());
  EXPECT_TRUE(ui.disableQuit());

  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].message, "EnableQuit");
  EXPECT_EQ(sent[1].message, "DisableQuit");
  for (const FakeHost::Sent& one : sent) {
    EXPECT_EQ(one.targetID, kJS);
    EXPECT_TRUE(one.mainThread);
  }
}

TEST_F(ContainerClientTest, TheUIClientsOwnCommands) {
  AlertData alert;
  alert.ActionReceiverClientInfo.id = "Apps_BL";
  ui.showUpdateDialog();
  // The flag picks the message: true sends `ShowWaitingSpinner`, false `HideWaitingSpinner`.
  // `HideJustWaitingSpinner` sends a third name, `HideWaitingSpinner2`, and is the one of the
  // three that is not asynchronous.
  ui.ShowWaitingSpinner(true);
  ui.ShowWaitingSpinner(false);
  ui.HideJustWaitingSpinner();
  ui.ShowTollanErrorDialogNew(alert);
  ui.ShowProxyDialogWithParams("<proxy/>");
  ui.isMenuItemWithContextEnabled("<context>c</context>");

  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 7u);
  const std::vector<std::tuple<const char*, bool, std::string>> expected = {
      {"ShowUpdateDialog", true, "<container/>"},
      {"ShowWaitingSpinner", true, "<container/>"},
      {"HideWaitingSpinner", true, "<container/>"},
      {"HideWaitingSpinner2", false, "<container/>"},
      {"ShowTollanErrorDialog", true, alert.toXmlString()},
      {"ShowProxyDialog", true, "<proxy/>"},
      {"IsMenuItemWithContextEnabled", false, "<context>c</context>"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [name, isAsync, body] = expected[i];
    EXPECT_EQ(sent[i].message, name);
    EXPECT_EQ(sent[i].targetID, kNative) << name;
    EXPECT_EQ(sent[i].isAsync, isAsync) << name;
    EXPECT_TRUE(sent[i].mainThread) << name;
    EXPECT_EQ(sent[i].xmlData, body) << name;
  }
}

TEST_F(ContainerClientTest, TheManagersSendThroughTheUIClientWithoutStamping) {
  StatusBarManager bar(&ui);
  TrayNotificationHandler tray(&ui);
  StatusBarData status;
  TrayNotificationData notification;
  bar.showStatusBar(status);
  bar.hideStatusBar();
  tray.showTrayNotification(notification);

  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].message + " " + sent[1].message + " " + sent[2].message,
            "ShowStatusBar HideStatusBar ShowTrayNotification");
  for (const FakeHost::Sent& one : sent) {
    EXPECT_EQ(one.targetID, kNative);
    EXPECT_TRUE(one.mainThread);
    EXPECT_TRUE(one.isAsync);
  }
  EXPECT_THAT(sent[2].xmlData, XmlAt("//ActionReceiverClientInfo/id", ""));
}

TEST_F(ContainerClientTest, WithoutAHostEveryResultIsEmpty) {
  // No `registerHost` is called on this gateway, so nothing can answer. Each call falls back to
  // its empty result, false, 0 or an empty string, and `getConfigParams` leaves `out` as it was.
  ExternalGatewayBase unregistered;
  ContainerClient client(kUIInfo, &unregistered);
  std::string out = "kept";
  ProxyCredentials credentials{"u", "p"};
  TollanJumpUrlData jump;
  EXPECT_FALSE(client.hideStatusBar());
  EXPECT_FALSE(client.getConfigParams("", out));
  EXPECT_EQ(out, "kept");
  EXPECT_FALSE(client.getProxyCredentials(credentials));
  EXPECT_EQ(client.openTollanJumpUrl(jump), 0);
  EXPECT_EQ(client.launchTollanJumpUrl(""), "");
}

// The alert gate reads the update machine and queues through the context.
class UIClientAlertTest : public RootTest {
protected:
  // The state machine and the context are shared by the whole process, so what a test leaves in
  // them would reach the next. This body runs before the base class's members are destroyed, so
  // the context goes while the sandbox still stands.
  ~UIClientAlertTest() override {
    SelfUpdateStateMachine::getInstance()->m_currentState = 0;
    SelfUpdateStateMachine::getInstance()->m_errorState = 0;
    ApplicationContext::DestroyInstance();
  }
};

TEST_F(UIClientAlertTest, ARunningSelfUpdateDropsAllButHideRequestsAndItsOwnServiceFailure) {
  ContainerUIClient* client = ApplicationContext::GetInstance()->getUIClient();
  SelfUpdateStateMachine* selfUpdate = ApplicationContext::GetInstance()->getSelfUpdateStateMachineObj();
  // While an update runs, with a state of 9 or 1 here, an alert is dropped unless it is a
  // `hide_modal` or a `no_network` that comes with error state 3. So `no_network` is dropped at
  // 9/0 and queued at 9/3, while at 0/0 nothing is running and it passes.
  for (const auto& [state, errorState, scrim, queued] : {
           std::tuple{0, 0, AlertData::no_network, true},
           {9, 0, AlertData::no_network, false},
           {9, 0, AlertData::modal, false},
           {9, 0, AlertData::hide_modal, true},
           {9, 3, AlertData::no_network, true},
           {1, 2, AlertData::generic, false},
       }) {
    selfUpdate->m_currentState = state;
    selfUpdate->m_errorState = errorState;
    AlertData alert;
    alert.visibilityState = scrim;
    // Clears the line of the row before, or a queued alert would seem to have been logged as
    // dropped.
    log.clear();
    EXPECT_EQ(client->showAlert(alert), queued) << state << "/" << errorState << "/" << scrim;
    EXPECT_EQ(log.contains("Self Update Workflow is running so ignoring ShowAlert from any panel."), !queued);
  }
}

}  // namespace
