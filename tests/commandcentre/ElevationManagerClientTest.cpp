#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commandcentre/ElevationManagerClient.h"
#include "core/ExternalGateway.h"
#include "tests/core/FakeHost.h"
#include "tests/support/XmlMatchers.h"

class ElevationManagerClientTest : public testing::Test {
protected:
  ElevationManagerClientTest() {
    gateway.registerHost(&host.structure);
    std::string commandLine =
        "<CommandLineArguments><appletID>ZetHearth_core</appletID><appletVersion>1.0</appletVersion>"
        "<appletInstanceID>own-instance</appletInstanceID></CommandLineArguments>";
    gateway.initialize(commandLine);
  }

  FakeHost host;
  ExternalGateway gateway;
  ElevationManagerClient client{&gateway};
};

TEST_F(ElevationManagerClientTest, AnElevatedProcessRequestListsItsArgumentsAndCapitalisedFlags) {
  host.reply = [](const FakeHost::Sent&) { return std::string("<output><result>started</result></output>"); };
  EXPECT_EQ(client.CreateElevatedProcess("/usr/bin/tool", {"--a", "b c"}, true, false, "keep"),
            "<output><result>started</result></output>");
  EXPECT_EQ(client.CreateElevatedProcess("/usr/bin/tool", {}, false, true, ""),
            "<output><result>started</result></output>");

  const auto sent = host.sent("ElevatedTaskRequest");
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].targetType, "Applet");
  EXPECT_EQ(sent[0].targetID, "ElevationManager_CoreExt");
  EXPECT_EQ(sent[0].targetVersion, "1.0");
  EXPECT_EQ(sent[0].targetInstanceID, "own-instance");
  EXPECT_EQ(sent[0].sourceID, "ZetHearth_core");
  EXPECT_FALSE(sent[0].isAsync);
  EXPECT_THAT(sent[0].xmlData, SameXml(R"(<message>
      <action><actionType>createProcess</actionType>
        <actionArgs><execPath>/usr/bin/tool</execPath><cmdArgs><cmdArg>--a</cmdArg><cmdArg>b c</cmdArg></cmdArgs>
          <waitForFinish>True</waitForFinish></actionArgs></action>
      <shouldShowPrompt>False</shouldShowPrompt><overrideSelfService>keep</overrideSelfService>
      <clientID>ZetHearth_core</clientID></message>)"));
  EXPECT_THAT(sent[1].xmlData, XmlAt("//actionArgs/cmdArgs", ""));
  EXPECT_THAT(sent[1].xmlData, XmlAt("//shouldShowPrompt", "True"));
}

TEST_F(ElevationManagerClientTest, TheServiceRequestWritesLowerCaseFlagsAndGoesAsynchronously) {
  std::vector<std::string> arguments{"--mode=update"};
  client.createElevatedProcessViaService(arguments, false);
  const auto sent = host.sent("sendMessageToService");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_TRUE(sent[0].isAsync);
  EXPECT_EQ(sent[0].targetID, "ElevationManager_CoreExt");
  EXPECT_EQ(sent[0].targetInstanceID, "own-instance");
  EXPECT_THAT(sent[0].xmlData, SameXml(R"(<action><actionType>createProcess</actionType>
      <actionArgs><cmdArgs><cmdArg>--mode=update</cmdArg></cmdArgs><waitForFinish>false</waitForFinish>
        <source>container</source><processName>RUNNEL</processName></actionArgs></action>)"));
}

TEST_F(ElevationManagerClientTest, TheProcessCountIsReadOnlyFromASuccessfulReply) {
  for (const auto& [reply, count] : {
           std::pair{"<output><result>success</result><processRunningCount>3</processRunningCount></output>", 3},
           {"<output><result>Success</result><processRunningCount>2</processRunningCount></output>", 2},
           {"<output><result>SUCCESS</result><processRunningCount>0</processRunningCount></output>", 0},
           {"<output><result>success</result></output>", 0},
           {"<output><result>successful</result><processRunningCount>3</processRunningCount></output>", -1},
           {"<output><result>failed</result><processRunningCount>3</processRunningCount></output>", -1},
           {"<output><processRunningCount>3</processRunningCount></output>", -1},
           {"not xml", -1},
           {"", -1},
       }) {
    host.reply = [reply](const FakeHost::Sent&) { return std::string(reply); };
    EXPECT_EQ(client.getProcessInstancesCount("Helper", "", false, ""), count) << reply;
  }
}

TEST_F(ElevationManagerClientTest, TheProcessCountRequestNamesThePathOnlyWhenGiven) {
  client.getProcessInstancesCount("Helper", "", true, "x");
  client.getProcessInstancesCount("Helper", "/Applications/Helper.app", false, "");
  const auto sent = host.sent("GetProcessInstancesCountRequest");
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_THAT(sent[0].xmlData, SameXml(R"(<message>
      <action><actionType>getProcessInstancesCount</actionType></action>
      <procesInfo><name>Helper</name></procesInfo>
      <shouldShowPrompt>True</shouldShowPrompt><overrideSelfService>x</overrideSelfService>
      <clientID>ZetHearth_core</clientID></message>)"));
  EXPECT_THAT(sent[1].xmlData, XmlAt("/message/procesInfo/path", "/Applications/Helper.app"));
}

TEST_F(ElevationManagerClientTest, TheUpdateServiceIsAlwaysThereAndNeedsNoMessage) {
  EXPECT_TRUE(client.isNorvuUpdateServiceRunning());
  EXPECT_EQ(client.startNorvuUpdateService(), "<output><result>success</result></output>");
  EXPECT_EQ(client.establishIPCWithService(true), "<output><result>success</result></output>");
  EXPECT_EQ(client.stopNorvuUpdateService(), "");
  EXPECT_TRUE(host.sent().empty());
}
