#include <netinet/in.h>
#include <sys/socket.h>

#include <random>

#include "standins/detect/EchoEndpoint.h"
#include "standins/host/Host.h"
#include "standins/http/RawServer.h"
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
      if (::poll(&ready, 1, 10000) <= 0) return "";
      const ssize_t received = ::recv(socket.get(), buffer, sizeof buffer, 0);
      if (received <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(received));
    }
    return bytes;
  }

  const int port = standins::freeLoopbackPort();
  standins::EchoEndpoint remote;
};

TEST_F(DetectRelayTest, SignedOutTheWebRelayPassesBytesBothWaysAndFinalizeReturnsWithTheConnectionOpen) {
  sandbox.setSetting("detectWebFirstPort", port);
  sandbox.setSetting("detectRemoteHost", "127.0.0.1");
  sandbox.setSetting("detectRemotePort", remote.port());
  standins::Host host;
  ASSERT_EQ(host.initialize(), 0);

  const os::Descriptor browser = connectTo(port);
  ASSERT_TRUE(browser);
  std::mt19937 random(3);
  std::string bytes(10000, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  ASSERT_EQ(::send(browser.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(receive(browser, bytes.size()), bytes);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(host.finalize(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(receive(browser, 1), "");  // closed by the library
  EXPECT_FALSE(connectTo(port));
}

}  // namespace
