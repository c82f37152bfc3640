#include "tests/core/HandlerTest.h"

namespace {

using NotificationCentreHandlersTest = HandlerTest;

TEST_F(NotificationCentreHandlersTest, ARunningAppGetsThePayloadUnread) {
  startDesktopApp();
  EXPECT_EQ(handle(fromPanel("SendMsgtoNotificationCenter", "not xml at all")), "");
  EXPECT_EQ(handle(fromPanel("RemoveNotificationFromNotificationCenter", "<data/>")), "");

  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].message, "SendToNotificationCenter");
  EXPECT_EQ(sent[0].xmlData, "not xml at all");
  EXPECT_EQ(sent[1].message, "RemoveFromNotificationCenter");
  for (const FakeHost::Sent& one : sent) {
    EXPECT_EQ(one.targetID, "YarrowContainer_Native");
    EXPECT_TRUE(one.isAsync);
    EXPECT_FALSE(one.mainThread);
  }
  EXPECT_EQ(launches(), "");
}

TEST_F(NotificationCentreHandlersTest, OtherwiseTheAppStartsWithTheRequestAsOptions) {
  installDesktopApp();
  EXPECT_EQ(handle(fromPanel("SendMsgtoNotificationCenter",
                             "<data><title>Done &amp; dusted</title><message>All synced</message></data>")),
            "");
  ASSERT_TRUE(eventually([&] { return launches().ends_with("--\n"); }));
  EXPECT_EQ(launches(), "--notificationTitle=Done & dusted\n--notificationMsg=All synced\n--\n");
  EXPECT_TRUE(host.sent().empty());

  // Now that it runs, it is told through its UI.
  EXPECT_EQ(handle(fromPanel("RemoveNotificationFromNotificationCenter", "<data><notificationId/></data>")), "");
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(host.sent()[0].message, "RemoveFromNotificationCenter");
}

TEST_F(NotificationCentreHandlersTest, AnEmptyIdToTakeBackIsPassedOn) {
  installDesktopApp();
  EXPECT_EQ(handle(fromPanel("RemoveNotificationFromNotificationCenter", "<data><notificationId/></data>")), "");
  ASSERT_TRUE(eventually([&] { return launches().ends_with("--\n"); }));
  EXPECT_EQ(launches(), "--notificationIdToRemove=\n--\n");
}

TEST_F(NotificationCentreHandlersTest, IncompleteRequestsAreRefused) {
  installDesktopApp();
  for (const auto& [name, payload, line] : {
           std::tuple{"SendMsgtoNotificationCenter", "<data>", "SendMsgtoNotificationCenter - Input XML is not valid"},
           {"SendMsgtoNotificationCenter", "<data><title/><message>m</message></data>",
            "notificationTitle field is missing. Ignoring request"},
           {"SendMsgtoNotificationCenter", "<data><title>t</title></data>",
            "notificationMsg field is missing. Ignoring request"},
           {"RemoveNotificationFromNotificationCenter", "", "Input XML is not valid"},
           {"RemoveNotificationFromNotificationCenter", "<data/>", "notificationId field is missing. Ignoring request"},
       }) {
    log.clear();
    EXPECT_EQ(handle(fromPanel(name, payload)), "-1") << name << " " << payload;
    EXPECT_TRUE(log.contains(line)) << line;
  }
  EXPECT_EQ(launches(), "") << "nothing started";
}

}  // namespace
