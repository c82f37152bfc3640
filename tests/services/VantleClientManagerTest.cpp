#include "platform/files/FileUtils.h"
#include "services/VantleClientManager.h"
#include "tests/services/DetectListenerFixture.h"

namespace {

class VantleClientManagerTest : public DetectListenerFixture {
protected:
  VantleClientManager& vantle() { return *context->getVantleClientManagerObj(); }
  std::size_t disconnects() const { return host.sent("disconnect").size(); }
};

TEST_F(VantleClientManagerTest, DisconnectSendsOnlyForAnyWorkflowOrTheCurrentOne) {
  using W = VantleClientManager;
  EXPECT_TRUE(vantle().disconnect(W::NO_WORKFLOW));  // also before any connect
  EXPECT_EQ(disconnects(), 1u);

  vantle().connect("", W::V2_WORKFLOW, "CHANNEL");
  EXPECT_TRUE(vantle().disconnect(W::V1_WORKFLOW));
  EXPECT_EQ(disconnects(), 1u);
  EXPECT_EQ(vantle().currentWorkflow(), W::V2_WORKFLOW);
  EXPECT_TRUE(vantle().disconnect(W::V2_WORKFLOW));
  EXPECT_EQ(disconnects(), 2u);
  EXPECT_EQ(vantle().currentWorkflow(), W::NO_WORKFLOW);
  EXPECT_EQ(host.sent("disconnect").back().xmlData, "");
  EXPECT_TRUE(host.sent("disconnect").back().isAsync);
}

TEST_F(VantleClientManagerTest, TheServiceUrlOfTheLocalConfigurationWinsAndEachConnectHasItsOwnGuid) {
  const std::string config =
      sandbox.writeFile("ZetConfig.xml",
                        "<ZetConfig><config><namespace name=\"tessel.container\"><property name=\"VantleServiceURL\">"
                        "https://configured.test</property></namespace></config></ZetConfig>");
  host.reply = [config](const FakeHost::Sent& sent) {
    return sent.message == "GetLocalConfigXmlPath" ? XmlBuilder("result").add("output", config).str() : "";
  };
  signIn("");
  vantle().connect("https://feature.test", VantleClientManager::V1_WORKFLOW, "ignored");
  vantle().connect("https://feature.test", VantleClientManager::V1_WORKFLOW, "ignored");

  const auto connects = host.sent("connect");
  ASSERT_EQ(connects.size(), 2u);
  const XmlReader first(connects[0].xmlData);
  const XmlReader second(connects[1].xmlData);
  EXPECT_EQ(first.text("/data/vantleURL"), "https://configured.test");
  EXPECT_TRUE(first.has("/data/deviceId"));  // empty: the device has no registration
  EXPECT_EQ(first.text("/data/deviceId"), "");
  EXPECT_EQ(first.text("/data/clientGuid").size(), 36u);
  EXPECT_NE(first.text("/data/clientGuid"), second.text("/data/clientGuid"));
  EXPECT_EQ(first.text("/data/userId"), "u1@example");
  EXPECT_EQ(first.text("/data/appID"), "StarloomDesktopCaddo");
  EXPECT_EQ(first.text("/data/clientPlatform"), "mac");
  EXPECT_EQ(connects[0].targetInstanceID, "");
  EXPECT_EQ(connects[0].sourceInstanceID, "i-1");
  EXPECT_TRUE(log.contains("Inside VantleClientManager::connect | Data:"));
  EXPECT_FALSE(log.contains(kToken));
}

TEST_F(VantleClientManagerTest, AStateEventCarriesItsReasonAndCodeOnlyWhenItHasThem) {
  vantle().sendStateEvent("VANTLE_DETECT_CONNECTION_ATTEMPTED", VantleClientManager::V1_WORKFLOW);
  vantle().sendStateEvent("VANTLE_DETECT_CONNECTION_FAILED", VantleClientManager::V2_WORKFLOW, "socketError", -1);
  std::vector<std::string> params;
  for (const auto& sent : host.sent("tessel.analytics.solk.sendEvent")) {
    std::string line;
    const XmlReader event(sent.xmlData);
    for (const XmlNode& param : event.nodes("//eventParam")) {
      const std::string name = param.text("@name");
      if (name == "currState" || name == "workflow" || name == "reasonCode" || name == "errorCode") {
        line += name + "=" + param.text() + " ";
      }
    }
    params.push_back(line);
  }
  EXPECT_THAT(params, testing::ElementsAre("currState=VANTLE_DETECT_CONNECTION_ATTEMPTED workflow=v1_workflow ",
                                           "currState=VANTLE_DETECT_CONNECTION_FAILED errorCode=-1 "
                                           "reasonCode=socketError workflow=v2_workflow "));
}

}  // namespace
