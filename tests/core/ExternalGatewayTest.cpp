#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ExternalGateway.h"
#include "core/MessageObject.h"

namespace {

std::vector<MessageObject> gSent;
std::vector<const void*> gReleased;
const char* gReply = "true";

bool releaseReply(const void* reply) {
  gReleased.push_back(reply);
  return true;
}

const char* recordSend(const MessageStruct* record, FreeReplyFn* freeOut) {
  EXPECT_EQ(*freeOut, nullptr);
  gSent.emplace_back(*record);
  *freeOut = releaseReply;
  return gReply;
}

class ExternalGatewayTest : public testing::Test {
protected:
  ExternalGatewayTest() {
    gSent.clear();
    gReleased.clear();
    std::string arguments =
        "<CommandLineArguments><appletID>ZetHearth_core</appletID><appletVersion>1.0</appletVersion>"
        "<appletInstanceID>own-1</appletInstanceID><appletDIR>/lib</appletDIR></CommandLineArguments>";
    gateway.initialize(arguments);
    InitializationStructure host{};
    host.sendMessageFn = recordSend;
    gateway.registerHost(&host);
  }

  ExternalGateway gateway;
};

TEST_F(ExternalGatewayTest, TheFiveStringSendsTakeTheirArgumentsInTheirOwnOrders) {
  gateway.sendSyncMessageToApplet("YarrowContainer_Native", "1.0", "GetPropertyValue", "<p/>", "");
  gateway.sendAsyncMessageToApplet("ShowTabSilently", "<tab/>", "YarrowContainer_JS", "1.0", "");
  gateway.sendAsyncMessageToApplet("ShowTabSilently", "<tab/>", "YarrowContainer_JS", "1.0", "theirs");
  ASSERT_EQ(gSent.size(), 3U);
  const MessageObject& sync = gSent[0];
  EXPECT_EQ(sync.targetID, "YarrowContainer_Native");
  EXPECT_EQ(sync.message, "GetPropertyValue");
  EXPECT_FALSE(sync.isAsync);
  const MessageObject& async = gSent[1];
  EXPECT_EQ(async.targetType, "Applet");
  EXPECT_EQ(async.targetID, "YarrowContainer_JS");
  EXPECT_EQ(async.message, "ShowTabSilently");
  EXPECT_EQ(async.xmlData, "<tab/>");
  EXPECT_TRUE(async.isAsync);
  for (const MessageObject& sent : {sync, async}) {
    EXPECT_EQ(sent.targetInstanceID, "own-1");
    EXPECT_EQ(sent.sourceID, "ZetHearth_core");
    EXPECT_EQ(sent.sourceVersion, "1.0");
    EXPECT_EQ(sent.sourceInstanceID, "own-1");
  }
  EXPECT_EQ(gSent[2].targetInstanceID, "theirs");
  EXPECT_EQ(gateway.getAppletDIR(), "/lib");
}

TEST_F(ExternalGatewayTest, RecordSendsKeepAnEmptyTargetInstanceAndShowTheirChanges) {
  MessageObject message;
  message.targetID = "JSHearth_core";
  EXPECT_EQ(gateway.sendMessageToUI(message), "true");
  EXPECT_EQ(message.targetType, "Core");
  EXPECT_EQ(message.sourceInstanceID, "own-1");
  EXPECT_EQ(message.targetInstanceID, "");
  gateway.sendAsyncMessageToApplet(message);
  EXPECT_EQ(message.targetType, "Applet");
  EXPECT_TRUE(message.isAsync);
  gateway.sendSyncMessage(message);
  EXPECT_FALSE(message.isAsync);
  gateway.sendMessageToProcContainer(message);
  EXPECT_EQ(message.targetType, "ProcessExe");
}

TEST_F(ExternalGatewayTest, TheHostsReplyIsCopiedAndReleasedOnce) {
  MessageObject message;
  EXPECT_EQ(gateway.sendMessage(message), "true");
  ASSERT_EQ(gReleased.size(), 1U);
  EXPECT_EQ(gReleased[0], gReply);

  gReply = nullptr;
  EXPECT_EQ(gateway.sendMessage(message), "");
  EXPECT_EQ(gReleased.size(), 1U);
  gReply = "true";
}

TEST(ExternalGatewayUnregisteredTest, SendsBeforeTheHostIsRegisteredReachNobody) {
  gSent.clear();
  ExternalGateway gateway;
  MessageObject message;
  EXPECT_EQ(gateway.sendMessage(message), "");
  EXPECT_FALSE(gateway.registerHost(nullptr));
  InitializationStructure host{};
  EXPECT_TRUE(gateway.registerHost(&host));
  EXPECT_EQ(gateway.sendMessage(message), "");
  EXPECT_TRUE(gSent.empty());
}

}  // namespace
