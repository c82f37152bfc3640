#include <string>

#include "standins/host/Broker.h"
#include "standins/host/Host.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

using standins::Host;
using standins::HostMessage;

namespace {

class CommandCentreRequestsTest : public RootTest {
protected:
  // A constructor cannot use the ASSERT macros, so a failed initialize is recorded and the test
  // body still runs.
  CommandCentreRequestsTest() { EXPECT_EQ(host.initialize(), 0); }
  ~CommandCentreRequestsTest() override { host.finalize(); }

  void fromSibling(const std::string& source, const std::string& name, const std::string& xml) {
    HostMessage message;
    message.sourceID = source;
    // Set so that a test can see the answer addressed to this same version.
    message.sourceVersion = "4.2";
    message.message = name;
    message.xmlData = xml;
    host.broker().sendToLibrary(message);
  }

  Host host;
};

// The requests and remote commands reach their handlers through the message table, and the answers go back
// through the broker and the host.
TEST_F(CommandCentreRequestsTest, RequestsAndCommandsFromSiblingsAreAnsweredThroughTheBroker) {
  fromSibling("TIDEWELL", "tessel.app.PingRequest", "");
  const auto pong = host.broker().waitForDelivery("TIDEWELL", "tidewell.app.PingResponse");
  ASSERT_TRUE(pong.has_value());
  EXPECT_EQ(pong->targetVersion, "4.2");

  // The command carries just an id; the library reacts by asking the push client for the
  // notification with that id, n-7.
  fromSibling("CaddoEngine", "tessel.app.SignOutCommand",
              "<signal><notification-ids><notification-id>n-7</notification-id></notification-ids></signal>");
  const auto request = host.waitForMessage("tessel.notifications");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->targetID, "PellamClient_CoreExt");
  EXPECT_THAT(request->xmlData, XmlAt("//notification-id", "n-7"));

  // Without a sign-in the request is still answered, with an error in place of the data.
  fromSibling("TIDEWELL", "tessel.app.UserContextDataRequest", "<request><request-id>u-1</request-id></request>");
  const auto context = host.broker().waitForDelivery("TIDEWELL", "braskproduct.app.UserContextDataResponse");
  ASSERT_TRUE(context.has_value());
  EXPECT_THAT(context->xmlData, XmlAt("//error/@id", "SignInPending"));
}

TEST_F(CommandCentreRequestsTest, TheStartTimeOfTheCommandBeingValidatedIsExported) {
  // The mangled name encodes the identifier's length, 42, and an ABI tag, so renaming the variable
  // or moving it into a namespace makes this lookup fail.
  EXPECT_NE(host.symbol("_Z42currentBroadcastNotificationStartTimestampB5cxx11"), nullptr);
}

}  // namespace
