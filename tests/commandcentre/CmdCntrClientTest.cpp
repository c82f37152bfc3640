#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commandcentre/CmdCntrClient.h"
#include "core/ExternalGatewayBase.h"
#include "tests/core/FakeHost.h"
#include "tests/support/XmlMatchers.h"

using testing::ElementsAre;
using testing::IsEmpty;

class CmdCntrClientTest : public testing::Test {
protected:
  CmdCntrClientTest() { gateway.registerHost(&host.structure); }

  void replyWith(const std::string& text) {
    host.reply = [text](const FakeHost::Sent&) { return text; };
  }

  FakeHost host;
  ExternalGatewayBase gateway;
  CmdCntrClient client{&gateway, {"ZetHearth_core", "1.0", "own-instance"}};
};

TEST_F(CmdCntrClientTest, EachDeliveryGoesAsynchronouslyToItsTargetWithTheClientsIdentity) {
  using Send = bool (CmdCntrClient::*)(const std::string&, const std::string&, bool);
  for (const auto& [send, target] : {std::pair<Send, const char*>{&CmdCntrClient::sendMessageToTidewell, "TIDEWELL"},
                                     {&CmdCntrClient::sendMessageToShelvan, "SHELVAN"},
                                     {&CmdCntrClient::sendMessageToPeltoProcess, "Pelto"},
                                     {&CmdCntrClient::sendBroadcastMessage, "Broadcast"}}) {
    host.clear();
    EXPECT_TRUE((client.*send)("some.event", "<message/>", true));
    const auto sent = host.sent();
    ASSERT_EQ(sent.size(), 1U) << target;
    EXPECT_EQ(sent[0].targetType, "CmdCtr");
    EXPECT_EQ(sent[0].targetID, target);
    EXPECT_EQ(sent[0].targetVersion, "");
    EXPECT_EQ(sent[0].targetInstanceID, "");
    EXPECT_EQ(sent[0].sourceID, "ZetHearth_core");
    EXPECT_EQ(sent[0].sourceVersion, "1.0");
    EXPECT_EQ(sent[0].sourceInstanceID, "own-instance");
    EXPECT_EQ(sent[0].message, "some.event");
    EXPECT_EQ(sent[0].xmlData, "<message/>");
    EXPECT_TRUE(sent[0].isAsync);
    EXPECT_TRUE(sent[0].enableLog);
  }
}

TEST_F(CmdCntrClientTest, ADeliveryNeedsANameButNotAPayloadAndCanKeepTheHostFromLoggingIt) {
  EXPECT_FALSE(client.sendMessageToCmdCntr("", "<message/>", "TIDEWELL", "", ""));
  EXPECT_THAT(host.sent(), IsEmpty());

  replyWith("ignored");
  EXPECT_TRUE(client.sendMessageToCmdCntr("bare", "", "", "", ""));
  EXPECT_TRUE(client.sendMessageToCmdCntr("addressed", "x", "Target", "2.0", "instance-9", false));
  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].xmlData, "");
  EXPECT_EQ(sent[0].targetID, "");
  EXPECT_EQ(sent[1].targetID, "Target");
  EXPECT_EQ(sent[1].targetVersion, "2.0");
  EXPECT_EQ(sent[1].targetInstanceID, "instance-9");
  EXPECT_FALSE(sent[1].enableLog);
}

TEST_F(CmdCntrClientTest, OnlyAnExactOneFromTheBrokerIsTrue) {
  for (const auto& [reply, answer] : {std::pair{"1", true},
                                      {"", false},
                                      {"0", false},
                                      {"true", false},
                                      {"11", false},
                                      {" 1", false},
                                      {"1 ", false}}) {
    replyWith(reply);
    EXPECT_EQ(client.isAppRunning("Pelto"), answer) << '"' << reply << '"';
    EXPECT_EQ(client.isAppInstalledEx("Pelto"), answer) << '"' << reply << '"';
  }
  const auto sent = host.sent("isAppRunning");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].xmlData, "Pelto");
  EXPECT_EQ(sent[0].targetID, "");
  EXPECT_FALSE(sent[0].isAsync);
}

TEST_F(CmdCntrClientTest, QueriesReadTheBrokersReplyAndSendNothingWithoutASpecifier) {
  replyWith("4242");
  EXPECT_EQ(client.getProcessId("SHELVAN"), 4242);
  EXPECT_EQ(client.getProcessIdEx("SHELVAN"), 4242);
  replyWith("/Applications/Some App.app");
  EXPECT_EQ(client.getAppPathEx("SHELVAN"), "/Applications/Some App.app");
  replyWith("");
  EXPECT_EQ(client.getProcessId("SHELVAN"), 0);
  host.clear();

  replyWith("1");
  EXPECT_EQ(client.getAppPath(""), "");
  EXPECT_EQ(client.getProcessIdEx(""), 0);
  EXPECT_FALSE(client.isAppRunningEx(""));
  EXPECT_FALSE(client.isAppInstalled(""));
  EXPECT_FALSE(client.launchAppEx("", true, "", true));
  EXPECT_THAT(host.sent(), IsEmpty());
}

TEST_F(CmdCntrClientTest, ALaunchSendsItsRequestAndWaitsForTheBrokerOnlyWhenSynchronous) {
  replyWith("0");
  EXPECT_TRUE(client.launchAppEx("SHELVAN", true, "", true));
  EXPECT_FALSE(client.launchAppEx("SHELVAN", true, "", false));
  replyWith("1");
  EXPECT_TRUE(client.launchApp("Pelto", false, "--quiet", false));

  const auto sent = host.sent();
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_EQ(sent[0].message, "launchAppEx");
  EXPECT_TRUE(sent[0].isAsync);
  EXPECT_FALSE(sent[1].isAsync);
  EXPECT_THAT(sent[0].xmlData, SameXml("<xmlData><specifier>SHELVAN</specifier><focus>1</focus><cmdLine/></xmlData>"));
  EXPECT_EQ(sent[2].message, "launchApp");
  EXPECT_THAT(sent[2].xmlData,
              SameXml("<xmlData><specifier>Pelto</specifier><focus>0</focus><cmdLine>--quiet</cmdLine></xmlData>"));
}

TEST_F(CmdCntrClientTest, WithoutAHostADeliveryStillSucceedsAndAQueryIsEmpty) {
  ExternalGatewayBase unregistered;
  CmdCntrClient alone(&unregistered, {"ZetHearth_core", "1.0", ""});
  EXPECT_TRUE(alone.sendBroadcastMessage("some.event", ""));
  EXPECT_EQ(alone.getAppPath("Pelto"), "");
  EXPECT_FALSE(alone.isAppRunning("Pelto"));
  EXPECT_EQ(alone.getProcessId("Pelto"), 0);
}
