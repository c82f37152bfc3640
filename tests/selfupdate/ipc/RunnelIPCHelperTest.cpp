#include <string>

#include "core/ApplicationContext.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/ipc/RunnelIPCHelper.h"
#include "tests/selfupdate/ipc/LauncherFixture.h"

using norvu::Hearthcore::RunnelCommunicationErrorStruct;
using norvu::Hearthcore::RunnelIPCHelper;

class RunnelIPCHelperTest : public LauncherTest {
protected:
  // Credentials set on the singleton would otherwise still be there for the next test. This body
  // runs before the one of LauncherTest, so the context goes while the bridge may still be open.
  ~RunnelIPCHelperTest() override { ApplicationContext::DestroyInstance(); }
};

TEST_F(RunnelIPCHelperTest, MessageNamesAreExactAndTextThatIsNotXmlHasNone) {
  struct Case {
    const char* text;
    const char* name;
    bool ack;
    bool quit;
  };
  // The name is taken only from a name element directly under a message root: QUIT inside other,
  // or under a reply root, gives an empty name. The comparison is case-sensitive, so
  // runnel_started is returned as a name but is no acknowledgement. White space between the
  // elements does no harm.
  for (const Case& each : {
           Case{"<message><name>RUNNEL_STARTED</name></message>", "RUNNEL_STARTED", true, false},
           Case{"<message><name>runnel_started</name></message>", "runnel_started", false, false},
           Case{"<message>\n  <name>QUIT</name>\n</message>", "QUIT", false, true},
           Case{"<message><name>Quit</name></message>", "Quit", false, false},
           Case{"<message><other>QUIT</other></message>", "", false, false},
           Case{"<reply><name>QUIT</name></reply>", "", false, false},
           Case{"not xml", "", false, false},
           Case{"", "", false, false},
       }) {
    std::string text = each.text;
    EXPECT_EQ(RunnelIPCHelper::getMessageNameFromReceivedData(text), each.name) << text;
    EXPECT_EQ(RunnelIPCHelper::checkACKPacket(text), each.ack) << text;
    EXPECT_EQ(RunnelIPCHelper::checkQuitPacket(text), each.quit) << text;
  }
}

TEST_F(RunnelIPCHelperTest, AProgressMessageFillsWhatItHoldsAndLeavesTheRest) {
  using Progress = SelfUpdateUIManager::ProgressInfo;
  struct Case {
    const char* text;
    Progress expected;
  };
  // Both values differ from those of a fresh ProgressInfo, which are 0 and true. A field that the
  // parser reset instead of leaving alone would therefore show up below.
  Progress started;
  started.percent = 17;
  started.isCancelEnabled = false;
  // Only the exact text true counts as true: TRUE and yes both give false. The number is read up
  // to the first character that does not belong to it, so -3% gives -3, while x gives 0 and not
  // the earlier 17. A message without these elements, or one that is not well-formed, leaves all
  // four fields as they were.
  for (const Case& each : {
           Case{"<message><name>PROGRESS</name><percent>55</percent><isComplete>true</isComplete>"
                "<isCancelEnabled>false</isCancelEnabled><IpcPackageUpdateStarted>true</IpcPackageUpdateStarted>"
                "</message>",
                {55, false, true, true}},
           Case{"<message><percent>-3%</percent><isComplete>TRUE</isComplete><isCancelEnabled>yes</isCancelEnabled>"
                "</message>",
                {-3, false, false, false}},
           Case{"<message><percent>x</percent></message>", {0, false, false, false}},
           Case{"<message><name>PROGRESS</name></message>", started},
           Case{"<message>", started},
       }) {
    Progress progress = started;
    RunnelIPCHelper::getProgressStructFromProgressMessage(each.text, progress);
    EXPECT_EQ(progress.percent, each.expected.percent) << each.text;
    EXPECT_EQ(progress.isCancelEnabled, each.expected.isCancelEnabled) << each.text;
    EXPECT_EQ(progress.isPackageUpdateStarted, each.expected.isPackageUpdateStarted) << each.text;
    EXPECT_EQ(progress.isComplete, each.expected.isComplete) << each.text;
  }
  // With the defaults as the starting point, an empty message must leave cancelling enabled.
  Progress fresh;
  RunnelIPCHelper::getProgressStructFromProgressMessage("<message/>", fresh);
  EXPECT_EQ(fresh.percent, 0);
  EXPECT_TRUE(fresh.isCancelEnabled);
}

TEST_F(RunnelIPCHelperTest, AnErrorMessageIsTheLaunchersEvenWhenItHoldsNothing) {
  struct Case {
    const char* text;
    int code;
    bool recoverable;
  };
  for (const Case& each : {
           Case{"<message><name>ERROR</name><errorCode>212</errorCode><isRecoverable>true</isRecoverable></message>",
                212, true},
           Case{"<message><errorCode>206</errorCode></message>", 206, false},
           Case{"<message><isRecoverable>True</isRecoverable></message>", 1001, false},
           Case{"garbage", 1001, false},
       }) {
    // The struct starts with the other error type and code 1001. The type is replaced even for
    // garbage, whereas 1001 survives unless an errorCode element is found. As with progress, True
    // with a capital is not true.
    RunnelCommunicationErrorStruct error(norvu::Hearthcore::RUNNEL_CONTAINER_ERROR, 1001, false);
    RunnelIPCHelper::getErrorStructFromReceivedData(each.text, error);
    EXPECT_EQ(error.errorType, norvu::Hearthcore::RUNNEL_PROCESS_ERROR) << each.text;
    EXPECT_EQ(error.errorCode, each.code) << each.text;
    EXPECT_EQ(error.isRecoverable, each.recoverable) << each.text;
  }
}

TEST_F(RunnelIPCHelperTest, TheLauncherReadsTheStartCancelAndRetryWithTheCredentialsOfTheMoment) {
  // The script's expect lines follow the order of the sends below: two starts, then the cancel and
  // the retry, which share the name USER_ACTION and differ only in their action_type.
  ASSERT_EQ(connect("expect START_ORRIN_UPDATE\nexpect START_ORRIN_UPDATE\nexpect USER_ACTION\nexpect USER_ACTION\n"
                    "eof\n"),
            0);

  // Without credentials the elements are there and empty.
  ASSERT_TRUE(RunnelIPCHelper::sendRunnelStartWorkflowMessage(&bridge));
  // The credentials change between sends on the same connection. The second start must carry the
  // first pair and the retry the new one, which holds only if they are looked up at each send and
  // not kept from an earlier message.
  ASSERT_TRUE(ApplicationContext::GetInstance()->setProxyCrendentials("proxy-user", "proxy-secret"));
  ASSERT_TRUE(RunnelIPCHelper::sendRunnelStartWorkflowMessage(&bridge));
  ASSERT_TRUE(RunnelIPCHelper::sendCancelPacketToRunnel(&bridge));
  ASSERT_TRUE(ApplicationContext::GetInstance()->setProxyCrendentials("new-user", "new-secret"));
  ASSERT_TRUE(RunnelIPCHelper::sendRetryPacketToRunnel(&bridge));

  // received() waits for the launcher to write its file, so these reads need no other
  // synchronisation with the sends.
  const XmlReader first(received(1));
  const XmlReader second(received(2));
  ASSERT_TRUE(first && second);
  for (const XmlReader* start : {&first, &second}) {
    EXPECT_EQ(start->name(), "message");
    EXPECT_EQ(start->text("/message/name"), "START_ORRIN_UPDATE");
    const std::string path = start->text("/message/applicationXmlPath");
    EXPECT_TRUE(path.starts_with(sandbox.path("tmp/"))) << path;
    // A GUID in text form has 32 hexadecimal digits and 4 hyphens, which makes 36 characters after
    // the folder.
    EXPECT_EQ(path.size(), sandbox.path("tmp/").size() + 36) << "a GUID, no extension";
    EXPECT_TRUE(os::readFile(path).has_value()) << "the version document is there for the launcher";
  }
  // Every start writes a version document of its own, so a second start does not overwrite one
  // that the launcher may still be reading.
  EXPECT_NE(first.text("/message/applicationXmlPath"), second.text("/message/applicationXmlPath"));
  // Presence is checked apart from the text, because the elements must exist even when there is
  // nothing to put in them.
  EXPECT_TRUE(first.has("/message/proxyUserName") && first.has("/message/proxyUserPassword"));
  EXPECT_EQ(first.text("/message/proxyUserName"), "");
  EXPECT_EQ(second.text("/message/proxyUserName"), "proxy-user");
  EXPECT_EQ(second.text("/message/proxyUserPassword"), "proxy-secret");

  const XmlReader cancel(received(3));
  EXPECT_EQ(cancel.text("/message/name"), "USER_ACTION");
  EXPECT_EQ(cancel.text("/message/action_type"), "CANCEL");
  // Unlike the start and the retry, a cancel carries no credentials at all.
  EXPECT_FALSE(cancel.has("/message/proxyUserPassword"));

  const XmlReader retry(received(4));
  EXPECT_EQ(retry.text("/message/action_type"), "RETRY");
  EXPECT_EQ(retry.text("/message/proxyUserName"), "new-user");
  EXPECT_EQ(retry.text("/message/proxyUserPassword"), "new-secret");

  // Both passwords, proxy-secret and new-secret, contain this word, so one search covers every
  // message sent above.
  EXPECT_FALSE(log.contains("secret")) << "no message that carries the password is logged";
}

TEST_F(RunnelIPCHelperTest, OnlyAWholeWriteCountsAsSent) {
  // No bridge, a bridge that is not connected, and a text the bridge refuses as too long.
  EXPECT_FALSE(RunnelIPCHelper::sendRunnelStartWorkflowMessage(nullptr));
  EXPECT_FALSE(RunnelIPCHelper::sendCancelPacketToRunnel(nullptr));
  EXPECT_FALSE(RunnelIPCHelper::sendRetryPacketToRunnel(nullptr));
  // This bridge exists but was never connected, so the refusal comes from its state and not from a
  // null pointer.
  EXPECT_FALSE(RunnelIPCHelper::sendCancelPacketToRunnel(&bridge));
  EXPECT_TRUE(log.contains("communication is not yet established so can't send cancel packet"));
  EXPECT_TRUE(log.contains("Error sending ACTIONTYPE Cancel packet : "));

  ASSERT_EQ(connect("eof\n"), 0);
  // The password alone is one byte longer than the largest text the bridge accepts, 409599. The
  // start and the retry include it and are refused before anything is written, so the connection
  // survives. The cancel leaves it out, and its success shows that the bridge is still connected.
  ASSERT_TRUE(ApplicationContext::GetInstance()->setProxyCrendentials("user", std::string(409600, 'p')));
  EXPECT_FALSE(RunnelIPCHelper::sendRunnelStartWorkflowMessage(&bridge));
  EXPECT_FALSE(RunnelIPCHelper::sendRetryPacketToRunnel(&bridge));
  EXPECT_TRUE(RunnelIPCHelper::sendCancelPacketToRunnel(&bridge));
}

TEST_F(RunnelIPCHelperTest, AStartWhoseVersionDocumentCannotBeWrittenIsNotSent) {
  // The connection has to come first: the pipes are found by path in the temporary folder that is
  // about to be moved. Once open, they keep working whatever happens to their paths.
  ASSERT_EQ(connect("eof\n"), 0);
  // The temporary folder's place taken by a file: nothing can be written there.
  const std::string temporary = sandbox.path("tmp");
  const std::string moved = sandbox.path("tmp-moved");
  // A plain file in the folder's place makes every creation beneath that path fail, even for root,
  // whom missing permissions would not stop.
  ASSERT_EQ(::rename(temporary.c_str(), moved.c_str()), 0);
  sandbox.writeFile("tmp", "not a folder");

  EXPECT_FALSE(RunnelIPCHelper::sendRunnelStartWorkflowMessage(&bridge));
  // The cancel must be the first packet to arrive. Had the start gone out in spite of the false
  // result, it would be number 1 and the check below would read it instead.
  ASSERT_TRUE(RunnelIPCHelper::sendCancelPacketToRunnel(&bridge));
  EXPECT_EQ(XmlReader(received(1)).text("/message/action_type"), "CANCEL") << "the start never went out";
  ::unlink(temporary.c_str());
  ::rename(moved.c_str(), temporary.c_str());
}
