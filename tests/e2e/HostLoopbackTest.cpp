#include <functional>
#include <thread>

#include "platform/xml/XmlReader.h"
#include "standins/host/Host.h"
#include "tests/support/RootTest.h"

using standins::Host;
using standins::HostMessage;

namespace {

class HostLoopbackTest : public RootTest {
protected:
  Host host{standins::builtFile("libhearth-loopback.so")};
  const std::string here = std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
};

TEST_F(HostLoopbackTest, ASynchronousMessageToTheLibraryReentersOnTheSendersThread) {
  ASSERT_EQ(host.initialize(), 0);
  const std::string reply = host.send(HostMessage::toLibrary("Loop", "sync")).text;
  const XmlReader where(reply);
  EXPECT_EQ(where.text("/where/thread"), here) << reply;
  EXPECT_EQ(where.text("/where/depth"), "2") << reply;
}

TEST_F(HostLoopbackTest, AnAsynchronousMessageToTheLibraryComesBackLaterOnTheHostsThread) {
  ASSERT_EQ(host.initialize(), 0);
  EXPECT_EQ(host.send(HostMessage::toLibrary("Loop", "async")).text, "");
  const auto report = host.waitForMessage("Report");
  ASSERT_TRUE(report);
  const XmlReader where(report->xmlData);
  EXPECT_NE(where.text("/where/thread"), here);
  EXPECT_EQ(where.text("/where/depth"), "1");
  EXPECT_EQ(host.received().front().message, "Looped");
}

TEST_F(HostLoopbackTest, AScriptedReplyTakesPrecedenceAndMayCallTheLibraryAgain) {
  ASSERT_EQ(host.initialize(), 0);
  host.respond("Looped",
               [&](const HostMessage&) { return "scripted" + host.send(HostMessage::toLibrary("Other")).text; });
  EXPECT_EQ(host.send(HostMessage::toLibrary("Loop", "sync")).text, "scripted");
  EXPECT_FALSE(host.waitForMessage("Report", 0ms));
  EXPECT_EQ(host.repliesReleased(), 1);
  EXPECT_EQ(host.strayReleases(), 0);
}

}  // namespace
