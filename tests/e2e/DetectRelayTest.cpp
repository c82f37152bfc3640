/*
 * Runs the library's web relay between a plain loopback socket, which plays the browser, and an
 * echo endpoint, which plays the remote. The tests check that bytes pass both ways, that closed
 * connections give back their threads and descriptors, and that finalize returns in time with a
 * connection open or a name look-up pending. The relay's settings are written before the host is
 * initialised.
 */
#include <netinet/in.h>
#include <sys/socket.h>

#include <random>

#include "standins/detect/EchoEndpoint.h"
#include "standins/host/Host.h"
#include "standins/http/RawServer.h"
#include "tests/e2e/StalledFinalize.h"
#include "tests/e2e/ThreadCount.h"
#include "tests/support/RootTest.h"

namespace {

class DetectRelayTest : public RootTest {
protected:
  static os::Descriptor connectTo(int port) { return standins::connectLoopback(port); }

  /// Reads until `count` bytes have come, or the peer closes; "" after 10 s without them.
  static std::string receive(const os::Descriptor& socket, std::size_t count) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < count) {
      pollfd ready{socket.get(), POLLIN, 0};
      // The 10 s start again with each read. Running out of time discards what has come so far,
      // whereas a close or an error further down returns it.
      if (::poll(&ready, 1, 10000) <= 0) return "";
      const ssize_t received = ::recv(socket.get(), buffer, sizeof buffer, 0);
      if (received <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(received));
    }
    return bytes;
  }

  /// Has the web relay listen on `port` and relay to the echo endpoint, under the name `remoteHost`.
  void relayTo(const std::string& remoteHost) {
    sandbox.setSetting("detectWebFirstPort", port);
    sandbox.setSetting("detectRemoteHost", remoteHost);
    sandbox.setSetting("detectRemotePort", remote.port());
  }

  // Chosen once for each test, so the relay's setting and the test's own connections use the same
  // port.
  const int port = standins::freeLoopbackPort();
  standins::EchoEndpoint remote;
};

TEST_F(DetectRelayTest, SignedOutTheWebRelayPassesBytesBothWaysAndFinalizeReturnsWithTheConnectionOpen) {
  relayTo("127.0.0.1");
  standins::Host host;
  ASSERT_EQ(host.initialize(), 0);

  const os::Descriptor browser = connectTo(port);
  ASSERT_TRUE(browser);
  // A fixed seed gives the same bytes in each run, drawn from the whole range of a char, so the
  // relay cannot pass by handling text alone.
  std::mt19937 random(3);
  std::string bytes(10000, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the test
  // process.
  ASSERT_EQ(::send(browser.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  // 10000 bytes do not fit the 4096-byte buffer, so receive needs at least three reads to collect
  // them.
  EXPECT_EQ(receive(browser, bytes.size()), bytes);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(host.finalize(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(receive(browser, 1), "");  // closed by the library
  // The listening socket must be gone too, so a new connection gives an empty descriptor.
  EXPECT_FALSE(connectTo(port));
}

TEST_F(DetectRelayTest, ConnectionsThatTheBrowserClosesWhileTheRemoteWaitsGiveBackTheirThreadsAndDescriptors) {
  relayTo("127.0.0.1");
  standins::Host host;
  ASSERT_EQ(host.initialize(), 0);
  // The remote waits for bytes that never come, as a TLS server waits for its handshake; the page goes away.
  const auto connectAndLeave = [&](int n) {
    // Closed when the lambda returns, which is how the browser leaves.
    os::Descriptor browser = connectTo(port);
    ASSERT_TRUE(browser) << n;
    // connections() counts all connections so far, so n is a running total and not the number
    // open.
    ASSERT_TRUE(eventually([&] { return remote.connections() == n; })) << "connection " << n << " was not relayed";
  };
  connectAndLeave(1);  // what the relay's threads make once, on first use, stays
  // The baseline is taken only once this first connection is gone; otherwise its own thread and
  // descriptors would be counted in and could hide a leak.
  ASSERT_TRUE(eventually([&] { return remote.openConnections() == 0; })) << "the remote of a closed page stays open";
  const int threadsBefore = threadCount();
  const int descriptorsBefore = descriptorCount();

  constexpr int kConnections = 300;
  // Starts at 2 because the warm-up was connection 1, and ends at 301. An ASSERT inside the lambda
  // leaves only the lambda, so the macro is needed to stop the test.
  for (int n = 2; n <= kConnections + 1; ++n) ASSERT_NO_FATAL_FAILURE(connectAndLeave(n));
  EXPECT_TRUE(eventually([&] { return remote.openConnections() == 0; }))
      << remote.openConnections() << " remote connections left open";
  EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore && descriptorCount() <= descriptorsBefore; }))
      << threadCount() << " threads (" << threadsBefore << " before), " << descriptorCount() << " descriptors ("
      << descriptorsBefore << " before)";
  EXPECT_EQ(host.finalize(), 0);
}

TEST_F(DetectRelayTest, FinalizeDropsALookUpThatTheNameServerNeverAnswers) {
  // A name server on loopback that takes every question and answers none.
  const os::Descriptor nameServer(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(nameServer.get(), reinterpret_cast<const sockaddr*>(&address), length), 0);
  // The socket was bound to port 0, which lets the system choose; this reads the chosen port back
  // for the nameServers setting.
  ASSERT_EQ(::getsockname(nameServer.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  sandbox.setSettingJson("nameServers", "[\"127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "\"]");
  // A name rather than an address, so that the relay has to ask the name server.
  relayTo("detect.stalled.test");
  standins::Host host;
  const int threadsBefore = threadCount();  // the host's own
  ASSERT_EQ(host.initialize(), 0);

  const os::Descriptor browser = connectTo(port);
  ASSERT_TRUE(browser);
  pollfd asked{nameServer.get(), POLLIN, 0};
  // A question waiting on the socket shows that the look-up is under way, so finalize is called in
  // the middle of it.
  ASSERT_EQ(::poll(&asked, 1, 10000), 1) << "the relay never looked the remote up";

  EXPECT_LT(finalizeWhileStalled(host, "a relay looking up a name"), kStalledFinalizeMargin);
  // The baseline was taken before initialize, so threads that the library started must be gone,
  // including one stuck in the look-up.
  EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore; })) << threadCount() << " threads";
  EXPECT_EQ(receive(browser, 1), "");  // closed by the library
}

}  // namespace
