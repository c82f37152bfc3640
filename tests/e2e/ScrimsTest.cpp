#include <thread>

#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "standins/host/Host.h"
#include "tests/support/RootTest.h"

using standins::Host;
using standins::HostMessage;

namespace {

/// A panel's no-network scrim, as the panel asks for it.
std::string noNetworkAlert(const std::string& panel, const std::string& action) {
  return XmlBuilder("AlertData")
      .add("visibilityState", "no_network")
      .add("onActionMessage", action)
      .add("context", "<retry/>")
      .add(XmlBuilder("ActionReceiverClientInfo").add("id", panel).add("version", "1.0").add("instanceId", "1"))
      .str();
}

class ScrimsTest : public RootTest {
protected:
  ScrimsTest() { sandbox.setSetting("clockSpeed", 20); }

  std::size_t sentTo(const std::string& target, const std::string& name) const {
    std::size_t found = 0;
    for (const HostMessage& message : host.received()) found += message.targetID == target && message.message == name;
    return found;
  }

  Host host;
};

TEST_F(ScrimsTest, TwoPanelsOfflineGetTheirRetryWhenTheNetworkReturnsThenOneNoticeGoesOut) {
  ASSERT_EQ(host.initialize(), 0);
  host.setOnline(false);
  EXPECT_EQ(host.send(HostMessage::toLibrary("ShowAlert", noNetworkAlert("AppsPanel_BL", "RetryApps"))).text, "true");
  EXPECT_EQ(host.send(HostMessage::toLibrary("ShowAlert", noNetworkAlert("FilesPanel_BL", "RetryFiles"))).text, "true");
  ASSERT_TRUE(host.waitForMessage("ShowAlert"));
  EXPECT_EQ(host.send(HostMessage::toLibrary("isAnyScrimShown")).text, "true");

  host.setOnline(true);
  ASSERT_TRUE(host.waitForMessage("NetworkIsOnline", 20s));
  EXPECT_EQ(sentTo("AppsPanel_BL", "RetryApps"), 1U);
  EXPECT_EQ(sentTo("FilesPanel_BL", "RetryFiles"), 1U);
  EXPECT_EQ(host.send(HostMessage::toLibrary("isAnyScrimShown")).text, "false");
  EXPECT_FALSE(host.waitForMessage("NetworkIsOnline", 1s, 2)) << "said once";
}

TEST_F(ScrimsTest, FinalizeWithANoNetworkScrimUpStopsTheInternetCheck) {
  ASSERT_EQ(host.initialize(), 0);
  host.setOnline(false);
  EXPECT_EQ(host.send(HostMessage::toLibrary("ShowAlert", noNetworkAlert("AppsPanel_BL", "Retry"))).text, "true");
  ASSERT_TRUE(host.waitForMessage("IsOnline", 10s, 3)) << "the check asks while offline";
  EXPECT_EQ(host.finalize(), 0);
  const std::size_t asked = host.received().size();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(host.received().size(), asked) << "nothing runs after finalize";
  EXPECT_EQ(sentTo("AppsPanel_BL", "Retry"), 0U);
}

}  // namespace
