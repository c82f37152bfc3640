#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/Descriptor.h"
#include "tests/selfupdate/ipc/LauncherFixture.h"

using CommunicationBridge::CBPacket;

namespace {

constexpr const char* kClosed = "Pipe is closed on other end or is invalid";

CBPacket packetWith(const std::string& text) {
  CBPacket packet;
  packet.type = 10;
  packet.data = text;
  return packet;
}

}  // namespace

class CommBridgeTest : public LauncherTest {
protected:
  // Reads what is queued up to the disconnection, and checks that the bridge then stays disconnected.
  std::vector<CBPacket> readUntilDisconnected() {
    std::vector<CBPacket> packets;
    CBPacket packet;
    while (next(packet) == 0) packets.push_back(packet);
    EXPECT_EQ(bridge.CBReadPacket(packet), -4);
    EXPECT_EQ(bridge.CBWritePacket(packetWith("<late/>")), -4);
    return packets;
  }
};

TEST_F(CommBridgeTest, PacketsCrossBothWaysFramedWithTheirNulAndTheIdOfThisSide) {
  ASSERT_EQ(connect("send RUNNEL_STARTED\nexpect DONE\nraw 10 7 5 hello\neof\n"), 0);

  CBPacket packet;
  ASSERT_EQ(next(packet), 0);
  EXPECT_EQ(packet.type, 10U);
  EXPECT_EQ(packet.id, 0xFFFFU);
  EXPECT_EQ(packet.data, "<message><name>RUNNEL_STARTED</name></message>");
  EXPECT_EQ(packet.dataSize, packet.data.size() + 1);

  // The largest text that fits, then one byte more, which is refused without a write.
  const std::string largest(409599, 'x');
  EXPECT_EQ(bridge.CBWritePacket(packetWith(largest)), 0);
  EXPECT_EQ(bridge.CBWritePacket(packetWith(std::string(409600, 'x'))), 2);
  EXPECT_EQ(bridge.CBWritePacket(packetWith("<message><name>DONE</name></message>")), 0);
  EXPECT_EQ(received(1), largest);
  EXPECT_EQ(received(2), "<message><name>DONE</name></message>");

  // A text without a NUL is taken whole, with the header's type and id.
  ASSERT_EQ(next(packet), 0);
  EXPECT_EQ(packet.data, "hello");
  EXPECT_EQ(packet.dataSize, 6U);
  EXPECT_EQ(packet.id, 7U);

  EXPECT_EQ(bridge.CBReadPacket(packet), 1);
  EXPECT_EQ(packet.type, 0xFFFFU);
  EXPECT_EQ(packet.dataSize, 0U);
  EXPECT_TRUE(packet.data.empty());

  EXPECT_EQ(bridge.closeBridge(), 0);
  EXPECT_EQ(launcherExit(), 0) << "the launcher saw this side close";
}

TEST_F(CommBridgeTest, AfterThePeerClosesItsEndTheQueuedPacketsComeFirstThenOneErrorPacket) {
  ASSERT_EQ(connect("send FIRST\nsend SECOND\nclose\nhang\n"), 0);

  const std::vector<CBPacket> packets = readUntilDisconnected();
  ASSERT_EQ(packets.size(), 3U);
  EXPECT_EQ(packets[0].data, "<message><name>FIRST</name></message>");
  EXPECT_EQ(packets[1].data, "<message><name>SECOND</name></message>");
  EXPECT_EQ(packets[2].type, 4U);
  EXPECT_EQ(packets[2].id, 0xFFFFU);
  EXPECT_EQ(packets[2].data, kClosed);
  EXPECT_EQ(packets[2].dataSize, std::string(kClosed).size() + 1);
  EXPECT_EQ(bridge.closeBridge(), 0) << "a listener that ended by itself is still joined";
}

TEST_F(CommBridgeTest, AHeaderCutShortOversizedOrEmptyEndsTheConnectionWithoutAHang) {
  for (const char* header : {"short", "raw 10 65535 409601", "raw 10 65535 0"}) {
    SCOPED_TRACE(header);
    CommBridgeImpl fresh;
    const std::string name = StringUtils::GUIDString();
    sandbox.writeFile("runnel-script.txt", std::string("send FIRST\n") + header + "\nhang\n");
    auto peer =
        os::ChildProcess::start({sandbox.install("hearth-runnel", "launcher/Install"), {"--orrinPipeName=" + name}});
    ASSERT_TRUE(peer);
    ASSERT_EQ(fresh.initCommBridge(CommunicationBridge::PIPE_CONTEXT_CLIENT_ALT, name, true, 3000), 0);

    std::vector<std::string> texts;
    CBPacket packet;
    int status = 1;
    while (eventually([&] { return (status = fresh.CBReadPacket(packet)) != 1; }) && status == 0)
      texts.push_back(packet.data);
    EXPECT_EQ(status, -4);
    EXPECT_EQ(texts, (std::vector<std::string>{"<message><name>FIRST</name></message>", kClosed}));
    EXPECT_EQ(fresh.closeBridge(), 0);
    peer->kill();
  }
}

TEST_F(CommBridgeTest, AReconnectionReadsNothingLeftFromTheEarlierPeer) {
  ASSERT_EQ(connect("send STALE\nclose\nhang\n"), 0);
  // Once the bridge has seen the peer go, its packet and the error packet wait unread.
  ASSERT_TRUE(eventually([&] { return bridge.CBWritePacket(packetWith("<message/>")) == -4; }));
  launcher->kill();

  ASSERT_EQ(connect("send RUNNEL_STARTED\nhang\n"), 0);
  CBPacket packet;
  ASSERT_EQ(next(packet), 0);
  EXPECT_EQ(packet.data, "<message><name>RUNNEL_STARTED</name></message>");
}

TEST_F(CommBridgeTest, CloseEndsAListenerThatWaitsOnAQuietPeer) {
  ASSERT_EQ(connect("send RUNNEL_STARTED\nhang\n"), 0);
  CBPacket packet;
  ASSERT_EQ(next(packet), 0);

  EXPECT_EQ(bridge.closeBridge(), 0);
  EXPECT_EQ(bridge.CBReadPacket(packet), -4) << "this side's close queues nothing";
  EXPECT_EQ(bridge.CBWritePacket(packetWith("<late/>")), -4);
}

TEST_F(CommBridgeTest, AWriteToAPeerThatStoppedReadingFailsAndDisconnects) {
  ASSERT_EQ(connect("send RUNNEL_STARTED\ncloseread\nhang\n"), 0);
  CBPacket packet;
  ASSERT_EQ(next(packet), 0);

  // Writes fit in the pipe until the launcher has closed its reading end; then the pipe is broken.
  int status = 0;
  ASSERT_TRUE(eventually([&] { return (status = bridge.CBWritePacket(packetWith("<message/>"))) != 0; }));
  EXPECT_EQ(status, -1);
  const std::vector<CBPacket> packets = readUntilDisconnected();
  ASSERT_EQ(packets.size(), 1U);
  EXPECT_EQ(packets[0].type, 4U);
  EXPECT_EQ(packets[0].data, "Error in sending the data to the pipe");
}

TEST_F(CommBridgeTest, WithoutAPeerItGivesUpAfterItsAttemptsAndLeavesOwnerOnlyPipesForTheNextTry) {
  os::Clock::setSpeed(20);
  EXPECT_EQ(bridge.initCommBridge(CommunicationBridge::PIPE_CONTEXT_CLIENT, pipeName, true, 3000), 4);
  for (const char* end : {"_IN", "_OUT"}) {
    struct stat info {};
    ASSERT_EQ(::lstat(pipePath(end).c_str(), &info), 0) << end;
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600U);
  }
  EXPECT_FALSE(log.contains("pipe already exists."));

  EXPECT_EQ(bridge.initCommBridge(CommunicationBridge::PIPE_CONTEXT_CLIENT, pipeName, false, 3000), 4);
  EXPECT_TRUE(log.contains("Write pipe already exists."));
  EXPECT_TRUE(log.contains("Read pipe already exists."));

  // The pipes left behind serve a later connection.
  os::Clock::setSpeed(1);
  EXPECT_EQ(connect(), 0);
  CBPacket packet;
  ASSERT_EQ(next(packet), 0);
  EXPECT_EQ(packet.data, "<message><name>RUNNEL_STARTED</name></message>");
}

TEST_F(CommBridgeTest, OnlyAFifoOfItsOwnIsUsedAtEitherPipePath) {
  // Whatever else is found at a path, the proxy password would go into it, or the launcher's word come from it.
  const std::string fifo = sandbox.path("tmp/elsewhere");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  using Plant = std::function<void(const std::string&)>;
  std::vector<std::pair<const char*, Plant>> plants{
      {"a file", [](const std::string& path) { ASSERT_TRUE(os::writeFileAtomically(path, "planted")); }},
      {"a link", [&fifo](const std::string& path) { ASSERT_EQ(::symlink(fifo.c_str(), path.c_str()), 0); }},
  };
  // One of its own (root's, when it runs as root) that others may open: the secret would go to whoever reads it.
  for (const auto& [mode, what] : {std::pair<mode_t, const char*>{0666, "a FIFO open to all"},
                                   {0660, "a FIFO open to its group"},
                                   {0604, "a FIFO others may read"},
                                   {0620, "a FIFO its group may write"}}) {
    plants.emplace_back(what, [open = mode](const std::string& path) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      ASSERT_EQ(::chmod(path.c_str(), open), 0);
    });
  }
  if (::geteuid() == 0) {  // only root can give a FIFO away
    plants.emplace_back("another user's FIFO", [](const std::string& path) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    });
  }
  for (const char* end : {"_IN", "_OUT"}) {  // this side's read pipe, then its write pipe
    for (const auto& [what, plant] : plants) {
      SCOPED_TRACE(std::string(what) + " at " + end);
      CommBridgeImpl fresh;
      const std::string name = StringUtils::GUIDString();
      const std::string path = sandbox.path("tmp/" + name + end);
      plant(path);
      // A reader at the write pipe, as the launcher would be, so that nothing but the check can refuse it.
      const os::Descriptor peer(std::string(end) == "_OUT" ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1);
      EXPECT_EQ(fresh.initCommBridge(CommunicationBridge::PIPE_CONTEXT_CLIENT, name, false, 0), -6);
      CBPacket packet;
      EXPECT_EQ(fresh.CBReadPacket(packet), -4);
      EXPECT_EQ(fresh.CBWritePacket(packetWith("<secret/>")), -4);
    }
  }
}

TEST_F(CommBridgeTest, APipeThatCannotBeMadeIsNamedInItsOwnLogLine) {
  // One character more than a file name can hold: "_OUT" fails where "_IN" does not.
  const std::string name(252, 'p');
  struct Case {
    CommunicationBridge::PipeContext context;
    const char* line;
  };
  for (const Case& each : {Case{CommunicationBridge::PIPE_CONTEXT_CLIENT,
                                "Creating write pipe failed with access code -1 and mkfifo code -1, errno = "},
                           Case{CommunicationBridge::PIPE_CONTEXT_SERVER,
                                "Creating read pipe failed with access code -1 & mkfifo code -1, errno = "}}) {
    CommBridgeImpl fresh;
    EXPECT_EQ(fresh.initCommBridge(each.context, name, false, 0), -6) << each.line;
    EXPECT_TRUE(log.contains(each.line)) << each.line;
  }
}

TEST_F(CommBridgeTest, BadArgumentsAreRefusedButTheCallbackIsKept) {
  std::atomic<int> calls = 0;  // the callback runs on the listener
  const auto count = [](void* argument) { ++*static_cast<std::atomic<int>*>(argument); };
  struct Case {
    int context;
    std::string name;
  };
  for (const Case& each : {Case{0, pipeName}, Case{5, pipeName}, Case{1, ""}}) {
    EXPECT_EQ(bridge.initCommBridge(static_cast<CommunicationBridge::PipeContext>(each.context), each.name, true, 3000,
                                    count, &calls),
              -7)
        << each.context << " '" << each.name << "'";
  }
  CommBridgeImpl never;
  EXPECT_EQ(never.closeBridge(), -3);

  ASSERT_EQ(connect("send RUNNEL_STARTED\nhang\n"), 0);
  EXPECT_TRUE(eventually([&calls] { return calls == 1; })) << "the packet called the callback given earlier";
  EXPECT_EQ(bridge.initCommBridge(CommunicationBridge::PIPE_CONTEXT_CLIENT, pipeName, true, 3000), 5);
  CBPacket packet;
  EXPECT_EQ(bridge.CBReadPacket(packet), 0) << "the second initialisation changed nothing";
  EXPECT_EQ(bridge.closeBridge(), 0);  // before the counter goes
}

TEST_F(CommBridgeTest, WritesToAPeerThatStopsReadingTimeOut) {
  ASSERT_EQ(connect("send RUNNEL_STARTED\nhang\n"), 0);
  CBPacket packet;
  ASSERT_EQ(next(packet), 0);
  os::Clock::setSpeed(200);

  // Filled to 5 bytes short of the pipe's 64 KiB, a header no longer fits: the bridge stays connected.
  ASSERT_EQ(bridge.CBWritePacket(packetWith(std::string(65536 - 5 - 12 - 1, 'x'))), 0);
  EXPECT_EQ(bridge.CBWritePacket(packetWith("<message/>")), 3);
  EXPECT_TRUE(log.contains("max tries exceeded"));
  EXPECT_EQ(bridge.CBReadPacket(packet), 1);

  // A text that does not fit is a failed write, which disconnects.
  EXPECT_EQ(bridge.closeBridge(), 0);
  launcher->kill();
  os::Clock::setSpeed(1);  // the launcher's start takes real time
  ASSERT_EQ(connect("send RUNNEL_STARTED\nhang\n"), 0);
  ASSERT_EQ(next(packet), 0);
  os::Clock::setSpeed(200);
  EXPECT_EQ(bridge.CBWritePacket(packetWith(std::string(100000, 'x'))), -1);
  const std::vector<CBPacket> packets = readUntilDisconnected();
  ASSERT_EQ(packets.size(), 1U);
  EXPECT_EQ(packets[0].data, "Error in sending the data to the pipe");
}

TEST_F(CommBridgeTest, APeerThatWritesFasterThanTheOwnerReadsWaitsAndLosesNothing) {
  constexpr std::size_t kSent = 3 * CommBridgeImpl::kQueueLimit;
  std::string script;
  for (std::size_t i = 0; i < kSent; ++i) script += "send P" + std::to_string(i) + "\n";
  ASSERT_EQ(connect(script + "hang\n"), 0);
  ASSERT_TRUE(eventually([&] { return bridge.queuedPackets() == CommBridgeImpl::kQueueLimit; }));
  // The rest stays with the peer, in its pipe or its writes, until the owner reads.
  for (int look = 0; look < 20; ++look) {
    ASSERT_LE(bridge.queuedPackets(), CommBridgeImpl::kQueueLimit);
    std::this_thread::sleep_for(10ms);
  }
  CBPacket packet;
  for (std::size_t i = 0; i < kSent; ++i) {
    ASSERT_EQ(next(packet), 0) << i;
    EXPECT_EQ(packet.data, "<message><name>P" + std::to_string(i) + "</name></message>");
  }
  EXPECT_EQ(bridge.CBReadPacket(packet), 1);
}
