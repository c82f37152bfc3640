#include "standins/host/Host.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

using standins::Host;
using standins::HostMessage;

namespace {

class ContainerUITest : public RootTest {
protected:
  // Non-fatal, since a constructor cannot use ASSERT; host is declared further down but is already
  // built when this body runs.
  ContainerUITest() { EXPECT_EQ(host.initialize(), 0); }

  std::string ask(const std::string& name, const std::string& xml = "", const std::string& source = "Files_BL") {
    HostMessage message = HostMessage::toLibrary(name, xml);
    // Replaces the sender that toLibrary set, so the request carries a component's identity; what
    // the library sends on must bear its own instead.
    message.sourceID = source;
    message.sourceInstanceID = "files-1";
    return host.send(message).text;
  }

  Host host;
};

TEST_F(ContainerUITest, PanelRequestsReachTheContainerUIsAsCommands) {
  // Leaves out progress, actionText, imageType and context. The expected command below contains
  // them, as empty elements or, for imageType, as "none".
  const std::string bar =
      "<StatusBar><message>Syncing</message><actionType>pause</actionType>"
      "<onActionMessage>PauseSync</onActionMessage><ActionReceiverClientInfo><id>Files_BL</id>"
      "<version>1.0</version><instanceId>files-1</instanceId></ActionReceiverClientInfo>"
      "</StatusBar>";
  EXPECT_EQ(ask("ShowStatusBar", bar), "true");
  EXPECT_EQ(ask("UpdateDock", "<Dock><showCount>true</showCount><count>3</count></Dock>"), "true");
  // Asked twice on purpose: the second request is answered "true" as well but must not produce a
  // second command.
  EXPECT_EQ(ask("EnableQuit"), "true");
  EXPECT_EQ(ask("EnableQuit"), "true");
  EXPECT_EQ(ask("DisableSignOut"), "true");
  // Installed before the request, because this command is synchronous and the UI's "false" becomes
  // the library's own reply.
  host.respond("IsMenuItemWithContextEnabled", [](const HostMessage&) { return std::string("false"); });
  EXPECT_EQ(ask("IsMenuItemWithContextEnabled", "<context>signout</context>"), "false");
  ASSERT_TRUE(host.drain());

  struct Expected {
    const char* name;
    const char* target;
    bool isAsync;
    std::string xml;
  };
  // In sending order, since commands are compared by index. Six requests lead to five rows because
  // the repeated EnableQuit is dropped.
  const Expected expected[] = {
      {"ShowStatusBar", "YarrowContainer_Native", true,
       "<StatusBar><message>Syncing</message><progress/><actionText/><imageType>none</imageType>"
       "<actionType>pause</actionType><onActionMessage>PauseSync</onActionMessage><context/>"
       "<ActionReceiverClientInfo><id>Files_BL</id><version>1.0</version><instanceId>files-1</instanceId>"
       "</ActionReceiverClientInfo></StatusBar>"},
      {"UpdateDock", "YarrowContainer_Native", true, "<Dock><showCount>true</showCount><count>3</count></Dock>"},
      {"EnableQuit", "YarrowContainer_JS", true, "<container/>"},
      {"DisableSignOut", "YarrowContainer_JS", true, "<container/>"},
      {"IsMenuItemWithContextEnabled", "YarrowContainer_Native", false, "<context>signout</context>"},
  };
  const std::vector<HostMessage> commands = host.uiCommands();
  // Fatal, because the loop indexes expected by the position of each command and would run past
  // its end if there were more.
  ASSERT_EQ(commands.size(), std::size(expected)) << "one EnableQuit for two requests";
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const HostMessage& command = commands[i];
    EXPECT_EQ(command.message, expected[i].name);
    EXPECT_EQ(command.targetID, expected[i].target) << command.message;
    EXPECT_EQ(command.targetType, "Applet") << command.message;
    EXPECT_EQ(command.targetVersion, "1.0") << command.message;
    EXPECT_EQ(command.isAsync, expected[i].isAsync) << command.message;
    EXPECT_TRUE(command.mainThread) << command.message;
    EXPECT_THAT(command.xmlData, SameXml(expected[i].xml)) << command.message;
    EXPECT_EQ(command.sourceID + "/" + command.sourceVersion, "ZetHearth_core/1.0") << command.message;
  }
  EXPECT_EQ(commands[0].sourceInstanceID, "") << "the UI client is built before the library knows its instance";
}

TEST_F(ContainerUITest, TrayNotificationsCallBackTheLibraryUnlessTheyNameAReceiver) {
  // The receiver gives an id alone; the library adds version 1.0 and an empty instanceId, and also
  // fills in the defaults, such as iconType info.
  EXPECT_EQ(ask("ShowTrayNotification",
                "<TrayNotificationData><title>Synced</title><message>3 files</message>"
                "<ActionReceiverClientInfo><id>Files_BL</id></ActionReceiverClientInfo>"
                "</TrayNotificationData>"),
            "true");
  EXPECT_EQ(ask("ShowTrayNotification", "<TrayNotificationData><iconType>warning</iconType></TrayNotificationData>"),
            "true");
  // The payload is not forwarded: the request goes out with <data/> in place of <anything/>.
  EXPECT_EQ(ask("handleOSClick", "<anything/>"), "true");
  ASSERT_TRUE(host.drain());

  const std::vector<HostMessage> requests = host.trayRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_THAT(requests[0].xmlData,
              SameXml("<TrayNotificationData><iconType>info</iconType><title>Synced</title><message>3 files</message>"
                      "<notificationID/><activityRequired>false</activityRequired><onActionMessage/><context/>"
                      "<contextHasLocalizationInfo>false</contextHasLocalizationInfo><ActionReceiverClientInfo>"
                      "<id>Files_BL</id><version>1.0</version><instanceId/></ActionReceiverClientInfo>"
                      "</TrayNotificationData>"));
  // With no receiver in the request the library names itself, so the click comes back to it.
  EXPECT_THAT(requests[1].xmlData, XmlAt("//ActionReceiverClientInfo/id", "ZetHearth_core"));
  EXPECT_EQ(requests[2].message, "handleOSClick");
  EXPECT_EQ(requests[2].xmlData, "<data/>");
  for (const HostMessage& request : requests) {
    EXPECT_EQ(request.targetVersion, "1.0");
    EXPECT_TRUE(request.isAsync);
    // Unlike the container commands, which must arrive on the main thread.
    EXPECT_FALSE(request.mainThread);
    EXPECT_EQ(request.sourceID, "ZetHearth_core");
    EXPECT_EQ(request.sourceInstanceID, "") << "the tray client too is built before the library knows its instance";
  }
  // Tray requests must not appear among the container commands as well.
  EXPECT_TRUE(host.uiCommands().empty());
}

}  // namespace
