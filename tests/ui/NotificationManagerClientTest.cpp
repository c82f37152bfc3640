/*
 * Sends tray notifications and preference questions through a gateway into a fake host, and judges
 * the code by what the host recorded and by the values returned. The fixture ties the parts
 * together: the client holds a pointer to the gateway, and the gateway gets its host before a test
 * body runs. Setting host.reply decides what the code under test gets back.
 */
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/PrefsManagerClientInfo.h"
#include "platform/xml/XmlReader.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"
#include "ui/NotificationManagerClient.h"
#include "ui/NotificationsFilter.h"
#include "ui/TrayNotificationData.h"

namespace {

class NotificationManagerClientTest : public testing::Test {
protected:
  NotificationManagerClientTest() { gateway.registerHost(&host.structure); }

  // The client is given the gateway's address, so it is declared after the gateway and destroyed
  // before it.
  FakeHost host;
  ExternalGatewayBase gateway;
  NotificationManagerClient client{&gateway, {"ZetHearth_core", "1.0", "inst-3"}};
};

TEST_F(NotificationManagerClientTest, FillsOnlyTheEmptyFieldsOfTheReceiver) {
  TrayNotificationData data;
  data.title = "Hello";
  // Only the id is set, so the call has to supply 1.0 and inst-3 from the client's own identity
  // and leave Files_BL alone.
  data.receiver = {"Files_BL", "", ""};
  host.reply = [](const FakeHost::Sent&) { return std::string("shown"); };
  EXPECT_EQ(client.showTrayNotification(data, true, true), "shown");
  EXPECT_EQ(data.receiver, (ActionReceiverClientInfo{"Files_BL", "1.0", "inst-3"})) << "in the caller's record";

  client.removeTrayNotification("<id>7</id>", false, false);
  client.sendMessageToTrayNotificationManager("handleOSClick", "<data/>", true);

  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].message, "ShowTrayNotification");
  // Serialised after the call, so the expected XML already holds the filled-in receiver.
  EXPECT_THAT(sent[0].xmlData, SameXml(data.toXmlString()));
  EXPECT_TRUE(sent[0].isAsync && sent[0].mainThread);
  EXPECT_EQ(sent[1].message, "RemoveTrayNotification");
  EXPECT_EQ(sent[1].xmlData, "<id>7</id>");
  EXPECT_FALSE(sent[1].isAsync || sent[1].mainThread);
  EXPECT_EQ(sent[2].message, "handleOSClick");
  EXPECT_TRUE(sent[2].isAsync);
  EXPECT_FALSE(sent[2].mainThread);
  for (const FakeHost::Sent& one : sent) {
    EXPECT_EQ(one.targetType + " " + one.targetID + " " + one.targetVersion,
              "Applet TrayNotificationManager_CoreExt 1.0");
    EXPECT_EQ(one.sourceID + "/" + one.sourceVersion + "/" + one.sourceInstanceID, "ZetHearth_core/1.0/inst-3");
  }
}

TEST_F(NotificationManagerClientTest, TheFilterShowsAKindOnlyWhenItsPreferenceIsOne) {
  const std::map<std::string, std::string> kinds{{"files.notification", "files.general.showTrayNotifications"}};
  const PrefsManagerClientInfo info{"ZetHearth_core", "1.0", "", "ZetPrefs_CoreExt", "1.0", "notifications", false};
  NotificationsFilter filter(kinds, &gateway, info);

  std::string stored;
  // The lambda refers to stored, so a later assignment changes the answer. While stored is empty
  // the host hands back the default found in the request, which puts the filter's own default to
  // the test.
  host.reply = [&](const FakeHost::Sent& sent) {
    return stored.empty() ? XmlReader(sent.xmlData).text("/zetprefs/default") : stored;
  };
  EXPECT_FALSE(filter.canShowNotification("apps.notification"));
  EXPECT_TRUE(host.sent().empty()) << "an unknown kind asks nothing";

  EXPECT_TRUE(filter.canShowNotification("files.notification")) << "unset: the default 1";
  const auto asked = host.sent("GetValue");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_THAT(asked[0].xmlData, XmlAt("/zetprefs/key", "files.general.showTrayNotifications"));
  // The value is compared as text: 01 is not read as a number nor true as a flag, so both hide the
  // notification.
  for (const auto& [value, shown] : {std::pair{"0", false}, {"1", true}, {"01", false}, {"true", false}}) {
    stored = value;
    EXPECT_EQ(filter.canShowNotification("files.notification"), shown) << value;
  }
  host.reply = [](const FakeHost::Sent&) { return std::string(); };
  EXPECT_FALSE(filter.canShowNotification("files.notification")) << "no preferences extension";
}

}  // namespace
