#include <algorithm>
#include <string>
#include <vector>

#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "standins/host/Broker.h"
#include "standins/host/Host.h"
#include "standins/host/NotificationEngineExtension.h"
#include "standins/host/PushClientExtension.h"
#include "tests/e2e/SignedInHost.h"

using standins::Host;
using standins::HostMessage;
using standins::NotificationObserver;

namespace {

// Must equal the token that the sign-in yields. The broadcast check proves that it does, which
// keeps the search of the log from passing merely because it looks for the wrong text.
constexpr const char* kAccessToken = "access-token-7c1d";

using BrokerConversationTest = SignedInHostTest;

TEST_F(BrokerConversationTest, StartUpRegistersEveryTypeOnceAndASignInReachesTheSiblingsUnlogged) {
  signIn();
  standins::Broker& broker = host.broker();
  // One registration carries all 44 types, in sorted order; eight of them have their flag set.
  EXPECT_EQ(broker.registrations(Host::kLibraryApplet), 1);
  const std::vector<std::string> order = broker.registeredOrder(Host::kLibraryApplet);
  ASSERT_EQ(order.size(), 44U);
  EXPECT_TRUE(std::ranges::is_sorted(order));
  const auto types = broker.registration(Host::kLibraryApplet);
  EXPECT_EQ(std::ranges::count_if(types, [](const auto& type) { return type.second; }), 8);

  const std::optional<HostMessage> signedIn = broker.waitForDelivery("Broadcast", "any.moriv.app.SignedIn");
  ASSERT_TRUE(signedIn.has_value());
  EXPECT_EQ(XmlReader(signedIn->xmlData).text("/message/accesstoken"), kAccessToken);
  // This message carries the access token, so it goes out with logging switched off.
  EXPECT_FALSE(signedIn->enableLog);

  // The load workflow registers the remote commands with the notification engine.
  ASSERT_TRUE(eventually([&] { return host.notificationEngine().observers().size() == 4; }));
  EXPECT_EQ(host.notificationEngine().observers()[0],
            (NotificationObserver{"com.norvu.tessel.command.v1", "action.selfupdate.check",
                                  "tessel.app.SelfUpdateCommandNotificationData"}));

  // Searched after the load workflow's registrations, so lines logged up to that point are
  // covered.
  for (const auto& line : host.logLines()) EXPECT_EQ(line.text.find(kAccessToken), std::string::npos) << line.text;
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(BrokerConversationTest, TheQuitTellsTheSiblingsThatTheAppIsShuttingDown) {
  signIn();
  host.send(HostMessage::toLibrary("Quit", "<data/>"));
  // One broadcast and two messages to named targets; their order among themselves is not checked.
  EXPECT_TRUE(host.broker().waitForDelivery("Broadcast", "any.tessel.app.ShuttingDown").has_value());
  EXPECT_TRUE(host.broker().waitForDelivery("SHELVAN", "shelvans.service.TerminateServiceRequest").has_value());
  EXPECT_TRUE(host.broker().waitForDelivery("Pelto", "peltoprocess.TerminateServiceRequest").has_value());
  ASSERT_EQ(host.finalize(), 0);
}

TEST_F(BrokerConversationTest, TheHelperComponentButtonsAreAnsweredAtOnce) {
  // No sign-in here: an initialised library is enough for these replies.
  ASSERT_EQ(host.initialize(), 0);
  for (const char* name : {"OnHeaderAlertClick", "OnTopStatusBarInstallClicked", "OnHeaderAlertLearnMore",
                           "OnPri1InstallErrorCancel", "OnPri1RetryableErrorCancel"}) {
    EXPECT_EQ(host.send(HostMessage::toLibrary(name, "")).text, "true") << name;
  }
  EXPECT_EQ(host.send(HostMessage::toLibrary("isYarrowDependencyComponent", "")).text, "false");
  ASSERT_EQ(host.finalize(), 0);
}

}  // namespace

namespace {

TEST(PushClientExtensionTest, AFetchOfAKnownNotificationIsAnsweredWithItsDataUnderTheRequestedName) {
  std::vector<HostMessage> delivered;
  // The callback writes to delivered, which is declared first and so outlives the extension.
  standins::PushClientExtension push([&](HostMessage message) { delivered.push_back(std::move(message)); });
  push.addNotification("n-1", R"({"filter-info":{}})");
  const auto fetch = [&](const std::string& id) {
    HostMessage request;
    request.targetID = standins::PushClientExtension::kAppletID;
    request.message = "tessel.notifications";
    request.xmlData = XmlBuilder("ZolmMessage")
                          .attribute("action", "GetDataByID")
                          .add("request-context", "tessel.app.SignOutCommandNotificationData")
                          .add("requestor-namespace", "tessel.app.SignOutCommandNotificationData")
                          .add(XmlBuilder("notification-ids").add("notification-id", id))
                          .str();
    return push.answer(request);
  };
  // "true" means that the request was taken, not that the notification exists: an unknown id gets
  // the same reply but no delivery.
  EXPECT_EQ(fetch("unknown"), "true");
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(fetch("n-1"), "true");
  // Checked without waiting, as the delivery is made before answer() returns.
  ASSERT_EQ(delivered.size(), 1U);
  EXPECT_EQ(delivered[0].message, "tessel.app.SignOutCommandNotificationData");
  EXPECT_EQ(delivered[0].targetID, Host::kLibraryApplet);
  EXPECT_EQ(XmlReader(delivered[0].xmlData).text("//notification/payload"), R"({"filter-info":{}})");
  // The request for the unknown id is recorded too.
  EXPECT_EQ(push.requests().size(), 2U);
}

}  // namespace
