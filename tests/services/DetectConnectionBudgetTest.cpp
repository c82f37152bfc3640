#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "services/LumoDetectVantleProxyServerImpl.h"
#include "services/LumoDetectVantleV2ProxyServerImpl.h"
#include "services/LumoDetectWebProxyServerImpl.h"
#include "tests/services/DetectListenerFixture.h"
#include "tests/support/OwnProcess.h"

namespace {

constexpr rlim_t kUsualSoftLimit = 1024;
constexpr int kConnectionsEach = 1000;

/// Another process that opens `kConnectionsEach` connections to each of three ports and says nothing on them, until
/// it is let go. It is also the remote detect endpoint, which takes every connection and never says a word either.
/// The process runs only system calls, as a child of a process with threads must.
class SilentPages {
public:
  SilentPages() {
    auto [socket, port] = standins::bindLoopback();
    ::listen(socket.get(), kRemoteBacklog);
    m_remote = std::move(socket);
    m_remotePort = port;
  }
  ~SilentPages() {
    m_hold.reset();
    if (m_child > 0) ::waitpid(m_child, nullptr, 0);
  }
  SilentPages(const SilentPages&) = delete;
  SilentPages& operator=(const SilentPages&) = delete;

  int remotePort() const { return m_remotePort; }

  /// True once every connection is asked for.
  bool open(const std::array<int, 3>& ports) {
    std::array<sockaddr_in, 3> addresses{};
    for (std::size_t n = 0; n < ports.size(); ++n) {
      addresses[n].sin_family = AF_INET;
      addresses[n].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addresses[n].sin_port = htons(static_cast<std::uint16_t>(ports[n]));
    }
    // The pages' process has its limit back.
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    own.rlim_cur = own.rlim_max;
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return false;
    m_child = ::fork();
    if (m_child == 0) {
      ::close(hold[1]);
      ::setrlimit(RLIMIT_NOFILE, &own);
      for (int n = 0; n < kConnectionsEach; ++n) {
        for (const sockaddr_in& address : addresses) {
          const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
          ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
      }
      (void)::write(ready[1], "x", 1);
      char byte = 0;
      (void)::read(hold[0], &byte, 1);  // until the test lets go
      ::_exit(0);
    }
    m_remote.reset();  // the child's now
    ::close(ready[1]);
    ::close(hold[0]);
    m_hold = os::Descriptor(hold[1]);
    char byte = 0;
    const bool started = m_child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return started;
  }

private:
  // Room for every relayed connection in the test, none of which is ever accepted.
  static constexpr int kRemoteBacklog = 4096;

  os::Descriptor m_remote;
  int m_remotePort = 0;
  pid_t m_child = -1;
  os::Descriptor m_hold;
};

class DetectConnectionBudgetTest : public DetectListenerFixture {};

TEST_F(DetectConnectionBudgetTest, SilentPagesByTheThousandLeaveTheHostItsDescriptorsAndASpeakingPageItsAnswer) {
  if (!inOwnProcess()) return runInOwnProcess();
  signIn();
  context->getLumoDetectVantleProxyServer()->lumoDetectUserContextData(prefs(""));
  context->getLumoDetectVantleV2ProxyServer()->lumoDetectUserContextData(prefs(""));

  // This process, the host's, has the usual limit.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = kUsualSoftLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_LT(descriptors(), kUsualSoftLimit / 8);
  SilentPages pages;
  sandbox.setSetting("detectRemotePort", pages.remotePort());
  ASSERT_TRUE(pages.open({webPort, v1Port, v2Port}));
  // Until the budget is spent, as the listeners serve what they can of the pages.
  EXPECT_TRUE(eventually([] { return DetectConnectionBudget::shared().connections() > 40; }));

  // The host opens files throughout a while of the pages' attack.
  std::size_t mostDescriptors = 0;
  std::size_t mostThreads = 0;
  int failedOpens = 0;
  for (const auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
    std::vector<os::Descriptor> opened;
    for (int n = 0; n < 30; ++n) opened.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    failedOpens += static_cast<int>(std::ranges::count_if(opened, [](const os::Descriptor& one) { return !one; }));
    mostDescriptors = std::max(mostDescriptors, descriptors());
    mostThreads = std::max(mostThreads, threads());
    std::this_thread::sleep_for(5ms);  // the pace of the looks, not a wait for an event
  }
  EXPECT_EQ(failedOpens, 0);
  EXPECT_LE(mostDescriptors, kUsualSoftLimit / 2);
  RecordProperty("mostDescriptors", static_cast<int>(mostDescriptors));
  RecordProperty("mostThreads", static_cast<int>(mostThreads));

  const os::Descriptor page = connectTo(v2Port);
  ASSERT_TRUE(sendText(page, "GET /?type=http_ping HTTP/1.1\r\nReferer: https://www.norvu.com/\r\n\r\n"));
  EXPECT_EQ(receive(page, 160),
            LumoDetectVantleV2ProxyServerImpl::kReplyHeader + LumoDetectVantleV2ProxyServerImpl::kReplyImage);
  EXPECT_LE(DetectConnectionBudget::shared().connections(),
            LumoDetectProxyServer::kMaxLiveClients + DetectConnectionBudget::kLeavingConnections);

  const auto started = std::chrono::steady_clock::now();
  ApplicationContext::DestroyInstance();
  const auto finalize = std::chrono::steady_clock::now() - started;
  EXPECT_LT(finalize, 5s);
  RecordProperty("finalizeMilliseconds",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(finalize).count()));
  EXPECT_EQ(DetectConnectionBudget::shared().connections(), 0u);
}

}  // namespace
