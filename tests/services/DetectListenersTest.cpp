#include <sys/socket.h>

#include <condition_variable>
#include <csignal>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "os/Stop.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/LumoDetectVantleProxyServerImpl.h"
#include "services/LumoDetectVantleV2ProxyServerImpl.h"
#include "services/LumoDetectWebProxyServerImpl.h"
#include "services/VantleClientManager.h"
#include "tests/services/DetectListenerFixture.h"
#include "tests/support/BenchFigures.h"

namespace {

/// A remote detect endpoint that runs `script` on the first connection it accepts.
class ScriptedRemote {
public:
  explicit ScriptedRemote(std::function<void(const os::Descriptor&)> script) {
    auto [socket, port] = standins::bindLoopback();
    ::listen(socket.get(), 4);
    m_port = port;
    m_thread =
        std::jthread([this, listener = std::move(socket), script = std::move(script)](const std::stop_token& stop) {
          const os::StopScope scope(stop);
          if (os::waitFor(listener.get(), POLLIN) != os::Readiness::Ready) return;
          const os::Descriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
          script(connection);
          m_finished = true;
        });
  }
  int port() const { return m_port; }
  bool finished() const { return m_finished; }

private:
  int m_port = 0;
  std::atomic<bool> m_finished = false;
  std::jthread m_thread;
};

/// Reads until the peer ends its side; what came, or "" once the thread is asked to stop.
std::string readToEnd(const os::Descriptor& socket) {
  std::string bytes;
  char buffer[4096];
  while (os::waitFor(socket.get(), POLLIN) == os::Readiness::Ready) {
    const ssize_t received = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (received <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(received));
  }
  return "";
}

/// Holds the calling thread, and what it holds open, until it is asked to stop.
void holdUntilStopped() {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait(lock, os::stopToken(), [] { return false; });
}

using testing::ElementsAre;

class DetectListenersTest : public DetectListenerFixture {
protected:
  // The listeners stop in real time, whatever speed a test left the clock at.
  void TearDown() override {
    os::Clock::setSpeed(1);
    DetectListenerFixture::TearDown();
  }

  /// Finalizes while pages go on at the listeners, then ends them with `endPages`. Every relay is asked to stop before
  /// any is waited for: finalize takes the listeners' half-second pause and a margin, which the sanitizers' slower
  /// threads widen; its figure goes to the bench under `figure`.
  static void finalizeBesidePages(const std::function<void()>& endPages, const std::string& figure) {
    const auto started = std::chrono::steady_clock::now();
    ApplicationContext::DestroyInstance();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    endPages();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_LT(took, 6s);
#else
    EXPECT_LT(took, 1500ms);
#endif
    addBenchFigure(figure, took);
    EXPECT_EQ(DetectConnectionBudget::shared().connections(), 0u);
  }

  static std::string randomBytes(std::size_t count) {
    std::mt19937 random(7);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
  }

  static std::string ping(const std::string& referer = "https://www.norvu.com/page") {
    return "GET /?type=http_ping HTTP/1.1\r\nHost: 127.0.0.1\r\nReferer: " + referer + "\r\n\r\n";
  }

  LumoDetectWebProxyServerImpl& web() {
    return *context->getLumoDetectWebProxyServer();
  }
  LumoDetectVantleProxyServerImpl& v1() {
    return *context->getLumoDetectVantleProxyServer();
  }
  LumoDetectVantleV2ProxyServerImpl& v2() {
    return *context->getLumoDetectVantleV2ProxyServer();
  }

  /// Whatever `listener` does with garbage, an oversized request, a silent client and 200 connections at once, it
  /// serves `good` afterwards, and once every peer has closed no thread or descriptor of these connections is left.
  /// A listener that `holdsConnections` keeps each for a while of the clock's time: the clock is moved on meanwhile.
  template <typename Serve>
  void survivesAbuse(int port, Serve good, bool holdsConnections = false) {
    const auto settled = [holdsConnections](const std::function<bool()>& done) {
      return holdsConnections ? advanceUntil(done) : eventually(done);
    };
    good();  // what the library makes once, on first use, stays
    echo.closeAll();
    ASSERT_TRUE(
        settled([&] { return v1().clientThreadCount() + v2().clientThreadCount() + web().clientThreadCount() == 0; }));
    const std::size_t threadsBefore = threads();
    const std::size_t descriptorsBefore = descriptors();
    {
      std::vector<os::Descriptor> peers;
      peers.push_back(connectTo(port));
      ASSERT_TRUE(sendText(peers.back(), randomBytes(3000)));
      peers.push_back(connectTo(port));
      sendText(peers.back(), "GET /" + std::string(200000, 'a') + " HTTP/1.1\r\n\r\n");
      peers.push_back(connectTo(port));  // silent
      for (int i = 0; i < 200; ++i) {
        peers.push_back(connectTo(port));
        ASSERT_TRUE(peers.back()) << i;
        sendText(peers.back(), ping());
      }
      good();
    }
    echo.closeAll();  // the remote side closes too
    EXPECT_TRUE(settled([&] { return threads() <= threadsBefore && descriptors() <= descriptorsBefore; }))
        << threads() << " threads, " << descriptors() << " descriptors";
  }
};

TEST_F(DetectListenersTest, TheWebRelayPassesBytesUnchangedBothWaysAndFinalizeEndsAnOpenRelay) {
  ASSERT_TRUE(web().isProxyServerRunning());  // started with the context, signed out
  const os::Descriptor browser = connectTo(webPort);
  ASSERT_TRUE(browser);
  const std::string bytes = randomBytes(10000);
  ASSERT_TRUE(sendText(browser, bytes));
  EXPECT_EQ(receive(browser, bytes.size()), bytes);
  EXPECT_EQ(echo.openConnections(), 1);  // both peers keep the relay open

  const auto started = std::chrono::steady_clock::now();
  ApplicationContext::DestroyInstance();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(closedByPeer(browser));
  EXPECT_EQ(LumoDetectWebProxyServerImpl::serverSockFd.load(), -1);
  EXPECT_FALSE(connectTo(webPort));
}

TEST_F(DetectListenersTest, SettingsAccumulatePortsKeepWhatIsMissingAndRestartOnlyAListenerThatDoesNotListen) {
  EXPECT_FALSE(v1().isProxyServerRunning());
  // These two hold their ports without sharing them.
  standins::RawServer firstTaken(standins::RawServer::Mode::Silent);
  standins::RawServer fallbackTaken(standins::RawServer::Mode::Silent);
  sandbox.setSetting("detectVantleFirstPort", firstTaken.port());

  const int free = standins::freeLoopbackPort();
  v1().lumoDetectUserContextData(prefs(
      "<server-url>fallback.test</server-url><vantle-url>https://v.test</vantle-url>"
      "<ports><port-no>" +
      std::to_string(fallbackTaken.port()) + "</port-no><port-no>" + std::to_string(free) + "</port-no></ports>"));
  ASSERT_TRUE(v1().isProxyServerRunning());
  EXPECT_TRUE(log.contains("ERROR on binding to port : " + std::to_string(firstTaken.port())));
  EXPECT_TRUE(log.contains("ERROR on binding to port : " + std::to_string(fallbackTaken.port())));
  EXPECT_TRUE(log.contains("Successfully bind at port: " + std::to_string(free)));
  EXPECT_TRUE(connectTo(free));

  // Listening: the new settings apply, the socket stays.
  v1().lumoDetectUserContextData(prefs("<ports><port-no>x7</port-no></ports>"));
  EXPECT_EQ(v1().fallbackUrl(), "fallback.test");
  EXPECT_EQ(v1().vantleUrl(), "https://v.test");
  EXPECT_EQ(v1().fallbackPorts(), (std::vector<int>{fallbackTaken.port(), free, 0}));
  EXPECT_TRUE(connectTo(free));

  v1().endLumoDetectWorkflow(true);
  EXPECT_FALSE(v1().isProxyServerRunning());
  EXPECT_FALSE(connectTo(free));
  EXPECT_TRUE(log.contains("Inside endLumoDetectWorkflow completed"));
  // Settings that do not parse change nothing, but a listener that does not listen is started again.
  v1().lumoDetectUserContextData("not xml");
  EXPECT_TRUE(log.contains("Input XML is not valid!!"));
  EXPECT_EQ(v1().fallbackPorts().size(), 3u);
  EXPECT_TRUE(v1().isProxyServerRunning());
}

TEST_F(DetectListenersTest, OnceTeardownHasStoppedAListenerNoLaterSettingsOpenItAgain) {
  // As a feature-data thread that is still applying a user context while the context goes.
  v2().lumoDetectUserContextData(prefs(""));
  ASSERT_TRUE(v2().isProxyServerRunning());
  // Teardown first shuts every socket, before it stops any listener: no page gets through from then on.
  v2().shutDownForGood();
  EXPECT_FALSE(connectTo(v2Port));
  for (LumoDetectProxyServer* listener : std::initializer_list<LumoDetectProxyServer*>{&web(), &v1(), &v2()}) {
    listener->stopForGood();
    listener->lumoDetectUserContextData(prefs("<ports><port-no>0</port-no></ports>"));
    listener->startLumoDetectWorkflow();
    EXPECT_FALSE(listener->isProxyServerRunning());
  }
  EXPECT_FALSE(connectTo(webPort));
  EXPECT_FALSE(connectTo(v2Port));
}

TEST_F(DetectListenersTest, AListenerWithNoPortToBindDoesNotListenAndTriesAgainWithTheNextSettings) {
  standins::RawServer taken(standins::RawServer::Mode::Silent);
  sandbox.setSetting("detectVantleV2FirstPort", taken.port());
  v2().lumoDetectUserContextData(prefs(""));
  EXPECT_FALSE(v2().isProxyServerRunning());
  EXPECT_TRUE(log.contains("Not able to bind on to any available port"));

  v2().lumoDetectUserContextData(prefs("<ports><port-no>0</port-no></ports>"));
  EXPECT_TRUE(v2().isProxyServerRunning());
}

TEST_F(DetectListenersTest, TheV1RelayRefusesUntilASignedInDeviceIsIdleThenRelaysAndConnectsForFiveSeconds) {
  v1().lumoDetectUserContextData(prefs("<vantle-url>https://web-activity.test</vantle-url>"));
  ASSERT_TRUE(v1().isProxyServerRunning());
  const auto refused = [&] {
    const os::Descriptor browser = connectTo(v1Port);
    return browser && closedByPeer(browser);
  };
  EXPECT_TRUE(refused());
  signIn("");
  EXPECT_TRUE(refused());
  signIn("QG-1");
  SelfUpdateStateMachine::getInstance()->m_currentState = 1;
  EXPECT_TRUE(refused());
  SelfUpdateStateMachine::getInstance()->m_currentState = 0;
  EXPECT_TRUE(host.sent("connect").empty());

  const os::Descriptor browser = connectTo(v1Port);
  ASSERT_TRUE(sendText(browser, "hello"));
  EXPECT_EQ(receive(browser, 5), "hello");
  ASSERT_TRUE(eventually([&] { return !host.sent("connect").empty(); }));
  os::Clock::setSpeed(50);
  EXPECT_TRUE(closedByPeer(browser));  // cut after 5 s, with both peers still there

  EXPECT_THAT(stateEvents(),
              ElementsAre("VANTLE_DETECT_CONNECTION_ATTEMPTED/", "VANTLE_DETECT_CONNECTION_IGNORED/invalidToken",
                          "VANTLE_DETECT_CONNECTION_ATTEMPTED/", "VANTLE_DETECT_CONNECTION_IGNORED/deviceIDEmpty",
                          "VANTLE_DETECT_CONNECTION_ATTEMPTED/", "VANTLE_DETECT_CONNECTION_IGNORED/pendingUpdate",
                          "VANTLE_DETECT_CONNECTION_ATTEMPTED/", "VANTLE_DETECT_CONNECTION_SUCCESS/"));
  const FakeHost::Sent connect = host.sent("connect").front();
  EXPECT_EQ(connect.targetID, "VantleClient");
  EXPECT_TRUE(connect.isAsync);
  EXPECT_FALSE(connect.enableLog);
  const XmlReader data(connect.xmlData);
  EXPECT_EQ(data.text("/data/deviceId"), "QG-1");
  EXPECT_EQ(data.text("/data/vantleVersion"), "v1");
  EXPECT_EQ(data.text("/data/vantleURL"), "https://web-activity.test");
  EXPECT_EQ(data.text("/data/accessToken"), kToken);
  EXPECT_FALSE(log.contains(kToken));
}

TEST_F(DetectListenersTest, TheV1RelayReportsAnEndpointItCannotReach) {
  sandbox.setSetting("detectRemoteHost", "no-such-host.invalid");
  signIn();
  v1().lumoDetectUserContextData(prefs(""));
  const os::Descriptor browser = connectTo(v1Port);
  EXPECT_TRUE(closedByPeer(browser));
  ASSERT_TRUE(eventually([&] { return stateEvents().size() == 2; }));
  EXPECT_EQ(stateEvents().back(), "VANTLE_DETECT_CONNECTION_FAILED/socketError");
  EXPECT_TRUE(log.contains("ERROR, no such host : no-such-host.invalid. Trying to connect with the fallback Url"));
  EXPECT_FALSE(log.contains("ERROR in connection"));
  EXPECT_TRUE(host.sent("connect").empty());
}

TEST_F(DetectListenersTest, TheV2ListenerAnswersOnlyWellFormedRequestsFromTheAllowedDomain) {
  const std::string reply =
      LumoDetectVantleV2ProxyServerImpl::kReplyHeader + LumoDetectVantleV2ProxyServerImpl::kReplyImage;
  ASSERT_EQ(LumoDetectVantleV2ProxyServerImpl::kReplyHeader.size(), 65u);
  ASSERT_EQ(LumoDetectVantleV2ProxyServerImpl::kReplyImage.size(), 95u);
  signIn();
  v2().lumoDetectUserContextData(prefs(""));
  os::Clock::setSpeed(50);  // each connection lasts 5 s

  const std::string guid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  const std::string get = "GET /?type=http_ping HTTP/1.1\r\n";
  struct Case {
    std::string request;
    bool answered;
    std::string event;  // the reason of the invalid-request event, "" for none
  };
  const std::vector<Case> cases{
      {ping("https://www.norvu.com/page"), true, ""},
      {ping("https://a.b.norvu.com:8443/x"), true, ""},
      {get + "REFERER: https://www.NORVU.com/\r\n\r\n", true, ""},
      {ping("https://norvu.com/"), false, "invalidDomain"},
      {ping("https://www.norvu.com.evil.test/"), false, "invalidDomain"},
      {ping("https://www.norvuxcom/"), false, "invalidDomain"},
      {ping("http://evil.test?.norvu.com"), false, "invalidDomain"},
      {ping("http://evil.test#.norvu.com"), false, "invalidDomain"},
      {get + "X-Referer: https://www.norvu.com/\r\n\r\n", false, "invalidDomain"},
      {"POST /?type=http_ping HTTP/1.1\r\nReferer: https://www.norvu.com/\r\n\r\n", false, "httpReasonFailed"},
      {"GET /" + std::string(2048, 'a') + " HTTP/1.1\r\nReferer: https://www.norvu.com/\r\n\r\n", false,
       "httpReasonFailed"},
      {"GET /?kind=x HTTP/1.1\r\nReferer: https://www.norvu.com/\r\n\r\n", false, "invalidParams"},
      {"GET /?type=other HTTP/1.1\r\nReferer: https://www.norvu.com/\r\n\r\n", false, ""},
      {"GET /?type=http_initiate_workflow&channelGuid=" + guid + " HTTP/1.1\r\nReferer: https://www.norvu.com/\r\n\r\n",
       false, "invalidParams"},
  };
  for (const Case& one : cases) {
    host.clear();
    const os::Descriptor page = connectTo(v2Port);
    ASSERT_TRUE(sendText(page, one.request));
    EXPECT_EQ(receive(page), one.answered ? reply : "") << one.request.substr(0, 80);
    std::vector<std::string> expected{"VANTLE_DETECT_CONNECTION_ATTEMPTED/"};
    if (!one.event.empty()) expected.push_back("VANTLE_DETECT_INVALID_REQUEST/" + one.event);
    EXPECT_EQ(stateEvents(), expected) << one.request.substr(0, 80);
  }
  EXPECT_TRUE(log.contains("URI exceeded max size"));
  EXPECT_TRUE(host.sent("connect").empty());
}

TEST_F(DetectListenersTest, ARequestIsItsHeadAloneAndARefusedOneEndsTheConnection) {
  const std::string reply =
      LumoDetectVantleV2ProxyServerImpl::kReplyHeader + LumoDetectVantleV2ProxyServerImpl::kReplyImage;
  signIn();
  v2().lumoDetectUserContextData(prefs(""));
  // A connection's lifetime does not run out meanwhile: one that ends, ends for what it was sent.
  os::Clock::setSpeed(os::Clock::kSlowest);
  const std::string hidden =
      "GET /?type=http_initiate_workflow&channelGuid=0F8FAD5B-D9CB-469F-A165-70867728950E-6"
      " HTTP/1.1\r\nReferer: https://www.norvu.com/\r\n\r\n";
  const auto post = [&](const std::string& padding) {
    return "POST / HTTP/1.1\r\nReferer: https://evil.test/\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(hidden.size()) + "\r\nX-Pad: " + padding + "\r\n\r\n";
  };
  const std::string plainPost = post("");
  const auto paddedPing = [](std::size_t size) {
    const std::string head = "GET /?type=http_ping HTTP/1.1\r\nReferer: https://www.norvu.com/\r\nX-Pad: ";
    return head + std::string(size - head.size() - 4, 'p') + "\r\n\r\n";
  };
  // The head of this one fills one receive exactly; the hidden request starts at byte 4096 of the same write.
  const std::string longPost = post(std::string(4096 - plainPost.size(), 'p'));
  ASSERT_EQ(longPost.size(), 4096u);
  struct Case {
    std::vector<std::string> writes;
    std::string answer;
    std::string event;  // the reason of the invalid-request event, "" for none
  };
  const std::vector<Case> cases{
      {{plainPost + hidden}, "", "invalidDomain"},
      {{longPost + hidden}, "", "invalidDomain"},
      {{plainPost, hidden}, "", "invalidDomain"},
      {{"GET /?type=http_ping HTTP/1.1\r\nReferer: https://www.norvu.com/\r\nContent-Length: " +
        std::to_string(hidden.size()) + "\r\n\r\n" + hidden},
       "",
       "httpReasonFailed"},
      // A head that comes in pieces is read whole; what follows a GET in the same write is not another request.
      {{"GET /?type=http_ping HTTP/1.1\r\n", "Referer: https://www.norvu.com/\r\n\r\n"}, reply, ""},
      {{ping() + hidden}, reply, ""},
      {{ping().substr(0, ping().size() - 1), "\n"}, reply, ""},
      // A head may fill one receive to its last byte, and no more.
      {{paddedPing(4096)}, reply, ""},
      {{paddedPing(4097)}, "", "httpReasonFailed"},
      {{"GET /?type=http_ping HTTP/1.1\r\nReferer: https://www.norvu.com/\r\nTRANSFER-encoding: chunked\r\n\r\n" +
        hidden},
       "",
       "httpReasonFailed"},
      // Well-formed requests from the allowed domain that are not served leave the connection open.
      {{"GET /?type=other HTTP/1.1\r\nReferer: https://www.norvu.com/\r\n\r\n", ping()}, reply, ""},
      {{"GET /?kind=x HTTP/1.1\r\nReferer: https://www.norvu.com/\r\n\r\n", ping()}, reply, "invalidParams"},
  };
  // Nothing comes, and the listener closes the connection (with a reset, when it left bytes unread).
  const auto closedUnanswered = [](const os::Descriptor& page) {
    pollfd ready{page.get(), POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, 10000) == 1 && ::recv(page.get(), &byte, 1, 0) <= 0;
  };
  for (const Case& one : cases) {
    host.clear();
    log.clear();
    const os::Descriptor page = connectTo(v2Port);
    ASSERT_TRUE(sendText(page, one.writes.front()));
    if (one.writes.size() > 1) {
      // Received before the rest is sent; the listener may have closed the connection by then.
      ASSERT_TRUE(eventually([&] { return log.contains("Bytes received from Client"); }));
      sendText(page, one.writes.back());
    }
    if (one.answer.empty()) {
      EXPECT_TRUE(closedUnanswered(page)) << one.writes.front().substr(0, 60);
    } else {
      EXPECT_EQ(receive(page, one.answer.size()), one.answer) << one.writes.front().substr(0, 60);
    }
    std::vector<std::string> expected{"VANTLE_DETECT_CONNECTION_ATTEMPTED/"};
    if (!one.event.empty()) expected.push_back("VANTLE_DETECT_INVALID_REQUEST/" + one.event);
    EXPECT_EQ(stateEvents(), expected) << one.writes.front().substr(0, 60);
  }
  EXPECT_TRUE(host.sent("connect").empty());
}

TEST_F(DetectListenersTest, PastTheBudgetTheOldestSilentConnectionsGiveWayAndThoseThatSpokeStay) {
  signIn();
  v2().lumoDetectUserContextData(prefs(""));
  os::Clock::setSpeed(os::Clock::kSlowest);  // no connection's lifetime runs out meanwhile
  const os::Descriptor relayed = connectTo(webPort);
  ASSERT_TRUE(sendText(relayed, "x"));
  ASSERT_EQ(receive(relayed, 1), "x");
  const os::Descriptor pinged = connectTo(v2Port);
  ASSERT_TRUE(sendText(pinged, ping()));
  ASSERT_EQ(receive(pinged, 160).size(), 160u);

  constexpr std::size_t kSilent = LumoDetectProxyServer::kMaxLiveClients + 40;
  constexpr std::size_t kGiveWay = 2 + kSilent - LumoDetectProxyServer::kMaxLiveClients;
  std::vector<os::Descriptor> silent;
  for (std::size_t n = 0; n < kSilent; ++n) {
    silent.push_back(connectTo(v2Port));
    ASSERT_TRUE(silent.back()) << n;
  }
  const auto closed = [](const os::Descriptor& page) {
    char byte = 0;
    return ::recv(page.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  };
  ASSERT_TRUE(eventually([&] {
    return static_cast<std::size_t>(std::ranges::count_if(silent, closed)) == kGiveWay &&
           DetectConnectionBudget::shared().connections() == LumoDetectProxyServer::kMaxLiveClients;
  })) << std::ranges::count_if(silent, closed);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.begin() + kGiveWay, closed));  // oldest first

  ASSERT_TRUE(sendText(relayed, "y"));
  EXPECT_EQ(receive(relayed, 1), "y");
  ASSERT_TRUE(sendText(pinged, ping()));
  EXPECT_EQ(receive(pinged, 160).size(), 160u);
  for (std::size_t n = kSilent - 20; n < kSilent; ++n) {
    ASSERT_TRUE(sendText(silent[n], ping()));
    EXPECT_EQ(receive(silent[n], 160).size(), 160u) << n;
  }
}

TEST_F(DetectListenersTest, PagesThatFillTheBudgetWithOneByteEachHoldItOnlyWhileTheyMoveBytes) {
  signIn();
  v2().lumoDetectUserContextData(prefs(""));
  os::Clock::setSpeed(os::Clock::kSlowest);  // no connection's lifetime runs out, and none idles, by itself
  // Each sends one byte through the web relay and then holds its connection; the remote never ends either.
  std::vector<os::Descriptor> holders;
  for (std::size_t n = 0; n < LumoDetectProxyServer::kMaxLiveClients; ++n) {
    holders.push_back(connectTo(webPort));
    ASSERT_TRUE(holders.back() && sendText(holders.back(), "x")) << n;
    ASSERT_EQ(receive(holders.back(), 1), "x") << n;
  }
  const auto closed = [](const os::Descriptor& socket) {
    char byte = 0;
    return ::recv(socket.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  };
  // While every relay has just moved bytes, a new page is refused and none gives way.
  {
    const os::Descriptor refused = connectTo(v2Port);
    EXPECT_TRUE(closedByPeer(refused));
    EXPECT_TRUE(std::ranges::none_of(holders, closed));
  }
  // Once they have been idle a while, the oldest gives way to a new page; the others still relay.
  os::Clock::advance(DetectConnectionBudget::kLiveFor + 1s);
  const os::Descriptor page = connectTo(v2Port);
  ASSERT_TRUE(sendText(page, ping()));
  EXPECT_EQ(receive(page, 160).size(), 160u);
  EXPECT_TRUE(eventually([&] { return closed(holders.front()); }));
  ASSERT_TRUE(sendText(holders.back(), "y"));
  EXPECT_EQ(receive(holders.back(), 1), "y");
  ASSERT_TRUE(sendText(holders[1], "z"));
  EXPECT_EQ(receive(holders[1], 1), "z");
}

TEST_F(DetectListenersTest, APageThatKeepsTalkingIsNeverCutForAnotherPagesFlood) {
  os::Clock::setSpeed(os::Clock::kSlowest);  // nobody idles by itself
  const os::Descriptor talker = connectTo(webPort);
  const auto talk = [&](const std::string& word) {
    return sendText(talker, word) && receive(talker, word.size()) == word;
  };
  ASSERT_TRUE(talk("t0"));
  // Another page opens connections beyond the budget, one byte on each, until each is relayed or refused.
  std::vector<os::Descriptor> flood;
  const auto openFlood = [&](std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
      flood.push_back(connectTo(webPort));
      ASSERT_TRUE(flood.back()) << n;
      sendText(flood.back(), "x");
    }
    EXPECT_TRUE(eventually([&] {
      return std::ranges::all_of(flood, [](const os::Descriptor& page) {
        char byte = 0;
        return ::recv(page.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;  // its echo, or its end
      });
    }));
  };
  openFlood(LumoDetectProxyServer::kMaxLiveClients + 40);
  ASSERT_TRUE(talk("t-flooded"));
  // The flood idles while the talker talks on; the flood's new connections then make room from the flood's own.
  for (int second = 0; second <= DetectConnectionBudget::kLiveFor / 1s; ++second) {
    os::Clock::advance(1s);
    ASSERT_TRUE(talk("t" + std::to_string(second))) << second;
  }
  openFlood(40);
  EXPECT_TRUE(talk("t-last"));
}

TEST_F(DetectListenersTest, AV2ConnectionEndsAsSoonAsThePageCloses) {
  signIn();
  v2().lumoDetectUserContextData(prefs(""));
  os::Clock::setSpeed(os::Clock::kSlowest);  // the connection's lifetime does not run out meanwhile
  {
    const os::Descriptor page = connectTo(v2Port);
    ASSERT_TRUE(sendText(page, ping()));
    EXPECT_EQ(receive(page, 160).size(), 160u);
  }
  EXPECT_TRUE(eventually([&] { return v2().clientThreadCount() == 0; }));
  EXPECT_EQ(DetectConnectionBudget::shared().connections(), 0u);
}

TEST_F(DetectListenersTest, TwoPingsOnOneConnectionGetTwoAnswersAndTheLogMasksCredentials) {
  signIn();
  v2().lumoDetectUserContextData(prefs(""));
  const os::Descriptor page = connectTo(v2Port);
  const std::string request =
      "GET /?type=http_ping HTTP/1.1\r\nReferer: https://www.norvu.com/\r\n"
      "Cookie: session=COOKIE-SECRET\r\nAuthorization: Bearer AUTH-SECRET\r\n\r\n";
  const std::size_t answer = 160;
  ASSERT_TRUE(sendText(page, request));
  EXPECT_EQ(receive(page, answer).size(), answer);
  ASSERT_TRUE(sendText(page, request));
  EXPECT_EQ(receive(page, answer).size(), answer);
  EXPECT_TRUE(log.contains("Referer: https://www.norvu.com/"));
  EXPECT_FALSE(log.contains("COOKIE-SECRET"));
  EXPECT_FALSE(log.contains("AUTH-SECRET"));
}

TEST_F(DetectListenersTest, AnInitiateRequestConnectsAndSignOutDisconnectsAndClosesThePort) {
  signIn();
  v2().lumoDetectUserContextData(prefs("<vantle-url>https://feature.test</vantle-url>"));
  const std::string channel = "0F8FAD5B-D9CB-469F-A165-70867728950E-1";
  const os::Descriptor page = connectTo(v2Port);
  ASSERT_TRUE(sendText(page, "GET /?type=http_initiate_workflow&channelGuid=" + channel +
                                 " HTTP/1.1\r\nReferer: https://app.norvu.com/start\r\n\r\n"));
  EXPECT_EQ(receive(page, 160),
            LumoDetectVantleV2ProxyServerImpl::kReplyHeader + LumoDetectVantleV2ProxyServerImpl::kReplyImage);
  ASSERT_TRUE(eventually([&] { return !host.sent("connect").empty(); }));
  const XmlReader data(host.sent("connect").front().xmlData);
  EXPECT_EQ(data.text("/data/deviceId"), channel);
  EXPECT_EQ(data.text("/data/vantleVersion"), "v2");
  EXPECT_EQ(data.text("/data/vantleURL"), "https://feature.test");
  EXPECT_EQ(data.text("/data/accessToken"), kToken);
  EXPECT_EQ(context->getVantleClientManagerObj()->currentWorkflow(), VantleClientManager::V2_WORKFLOW);

  MessageObject signOut;
  signOut.message = "SignOut";
  context->getMessageHandler()->handle(signOut);
  EXPECT_EQ(host.sent("disconnect").size(), 1u);
  EXPECT_EQ(host.sent("disconnect").front().targetID, "VantleClient");
  EXPECT_EQ(host.sent("disconnect").front().targetInstanceID, "i-1");
  EXPECT_FALSE(v2().isProxyServerRunning());
  EXPECT_FALSE(connectTo(v2Port));
  EXPECT_FALSE(log.contains(kToken));
}

void hostSigint(int /*signal*/) {}

TEST_F(DetectListenersTest, SigintClosesOnlyTheV2SocketAndTheHostsHandlersComeBackAtTeardown) {
  ApplicationContext::DestroyInstance();
  // The host has a handler of its own.
  struct sigaction hosts {};
  hosts.sa_handler = &hostSigint;
  sigemptyset(&hosts.sa_mask);
  struct sigaction original {};
  sigaction(SIGINT, &hosts, &original);
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  context = ApplicationContext::GetInstance();
  context->getExternalGateway()->registerHost(&host.structure);
  signIn();
  v1().lumoDetectUserContextData(prefs(""));
  v2().lumoDetectUserContextData(prefs(""));
  ASSERT_TRUE(v2().isProxyServerRunning());
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_TRUE(eventually([&] { return !v2().isProxyServerRunning(); }));
  EXPECT_TRUE(v1().isProxyServerRunning());

  ApplicationContext::DestroyInstance();
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, &hostSigint);
  sigaction(SIGINT, &original, nullptr);
}

TEST_F(DetectListenersTest, ASendToAPeerThatIsGoneFailsAtOnce) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const os::Descriptor ours(ends[0]);
  os::Descriptor(ends[1]).reset();
  std::promise<bool> result;
  std::future<bool> answered = result.get_future();
  std::jthread sender([&](std::stop_token token) {
    const os::StopScope scope(token);
    result.set_value(sendToSocket(ours.get(), "x", 1));
  });
  const bool inTime = answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  sender.request_stop();
  sender.join();
  EXPECT_TRUE(inTime) << "the send went on after its peer had gone";
  EXPECT_FALSE(answered.get());
}

TEST_F(DetectListenersTest, FinalizeIsPromptAtTheSlowestClock) {
  signIn();
  v1().lumoDetectUserContextData(prefs(""));
  v2().lumoDetectUserContextData(prefs(""));
  ASSERT_TRUE(web().isProxyServerRunning() && v1().isProxyServerRunning() && v2().isProxyServerRunning());
  os::Clock::setSpeed(os::Clock::kSlowest);
  // A listener that stops pauses half a second of real time before it closes its socket.
  const auto stopping = std::chrono::steady_clock::now();
  v1().endLumoDetectWorkflow(true);
  const auto stopped = std::chrono::steady_clock::now() - stopping;
  EXPECT_GE(stopped, 500ms);
  EXPECT_LT(stopped, 5s);
  v1().lumoDetectUserContextData(prefs(""));
  ASSERT_TRUE(v1().isProxyServerRunning());
  const auto started = std::chrono::steady_clock::now();
  ApplicationContext::DestroyInstance();
  // Each listener pauses between shutting its socket down and closing it; the three pauses run side by side.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(DetectListenersTest, AStormOfPagesDuringFinalizeNeitherSlowsItNorOutlivesIt) {
  signIn();
  v1().lumoDetectUserContextData(prefs(""));
  v2().lumoDetectUserContextData(prefs(""));
  os::Clock::setSpeed(os::Clock::kSlowest);
  std::atomic<bool> storming = true;
  std::atomic<int> opened = 0;
  std::jthread storm([&, ports = std::array{webPort, v1Port, v2Port}] {
    std::vector<os::Descriptor> pages;
    for (std::size_t n = 0; storming; ++n) {
      os::Descriptor page = connectTo(ports[n % ports.size()]);
      if (!page) continue;
      ++opened;
      if (n % 2 == 0) sendText(page, n % 3 == 2 ? ping() : "x");  // some speak, some stay silent
      pages.push_back(std::move(page));
      if (pages.size() > 600) pages.erase(pages.begin());
    }
  });
  ASSERT_TRUE(eventually([&] { return opened > 400; }));
  finalizeBesidePages(
      [&] {
        storming = false;
        storm.join();
      },
      "finalize, a storm of pages on the three listeners");
}

TEST_F(DetectListenersTest, EachSideOfTheWebRelayEndsAloneAndTheOtherGoesOn) {
  // No time limit comes into it until the last part: the clock all but stands.
  os::Clock::setSpeed(os::Clock::kSlowest);
  const std::string answer(50, 'a');
  std::string asked;
  {
    // The browser ends its side after its request; the remote answers once it sees that end, then ends its own.
    ScriptedRemote remote([&](const os::Descriptor& connection) {
      asked = readToEnd(connection);
      sendText(connection, answer);
      ::shutdown(connection.get(), SHUT_WR);
    });
    sandbox.setSetting("detectRemotePort", remote.port());
    const os::Descriptor browser = connectTo(webPort);
    ASSERT_TRUE(sendText(browser, "request"));
    ::shutdown(browser.get(), SHUT_WR);
    EXPECT_EQ(receive(browser), answer);  // and then the end
  }
  EXPECT_EQ(asked, "request");
  EXPECT_TRUE(eventually([&] { return web().clientThreadCount() == 0; }));

  std::string late;
  {
    // The reverse: the remote says its piece and ends its side at once; the browser sends afterwards.
    ScriptedRemote remote([&](const os::Descriptor& connection) {
      sendText(connection, "hello");
      ::shutdown(connection.get(), SHUT_WR);
      late = readToEnd(connection);
    });
    sandbox.setSetting("detectRemotePort", remote.port());
    const os::Descriptor browser = connectTo(webPort);
    EXPECT_EQ(receive(browser, 5), "hello");
    EXPECT_TRUE(closedByPeer(browser)) << "the remote's end reaches the browser while the browser's side is open";
    os::Clock::advance(60s);  // no time limit holds for a browser's side
    ASSERT_TRUE(sendText(browser, "late"));
    ::shutdown(browser.get(), SHUT_WR);
    EXPECT_TRUE(eventually([&] { return remote.finished(); }));
  }
  EXPECT_EQ(late, "late");
  EXPECT_TRUE(eventually([&] { return web().clientThreadCount() == 0; }));

  // A browser that resets its connection ends its side too.
  sandbox.setSetting("detectRemotePort", echo.port());
  {
    const os::Descriptor browser = connectTo(webPort);
    ASSERT_TRUE(sendText(browser, "x"));
    EXPECT_EQ(receive(browser, 1), "x");
    const linger reset{1, 0};
    ::setsockopt(browser.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  EXPECT_TRUE(eventually([&] { return web().clientThreadCount() == 0 && echo.openConnections() == 0; }));

  // A remote that never ends its side is cut a while after the browser has ended its own, and the browser's
  // connection reset: the cut is no end of an answer.
  ScriptedRemote silent([](const os::Descriptor& connection) {
    readToEnd(connection);
    holdUntilStopped();
  });
  sandbox.setSetting("detectRemotePort", silent.port());
  const os::Descriptor browser = connectTo(webPort);
  ASSERT_TRUE(eventually([&] { return web().clientThreadCount() == 1; }));
  ::shutdown(browser.get(), SHUT_WR);
  // A reset is told once: the reads after it see an end. It may come before the connection's thread has ended.
  bool reset = false;
  EXPECT_TRUE(advanceUntil([&] {
    char byte = 0;
    reset = reset || (::recv(browser.get(), &byte, 1, MSG_DONTWAIT) < 0 && errno == ECONNRESET);
    return reset && web().clientThreadCount() == 0;
  }));
}

TEST_F(DetectListenersTest, AfterTheBrowsersEndTheRemoteHasItsLimitFromItsLastByteAndACutIsAReset) {
  // Twenty seconds of the clock in each real second: the remote sends every two seconds of it for half a minute,
  // three times the limit, then ends. Then one that goes silent after its first bytes.
  os::Clock::setSpeed(20);
  constexpr int kChunks = 15;
  struct Ending {
    std::string bytes;
    ssize_t last = 0;
    int error = 0;
  };
  const auto readUntilTheEnd = [](const os::Descriptor& socket) {
    Ending ending;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{socket.get(), POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      ending.last = ::recv(socket.get(), buffer, sizeof buffer, 0);
      if (ending.last <= 0) {
        ending.error = ending.last < 0 ? errno : 0;
        return ending;
      }
      ending.bytes.append(buffer, static_cast<std::size_t>(ending.last));
    }
    return ending;
  };
  for (const bool silentAtTheEnd : {false, true}) {
    SCOPED_TRACE(silentAtTheEnd ? "silent" : "slow");
    ScriptedRemote remote([&](const os::Descriptor& connection) {
      readToEnd(connection);
      for (int chunk = 0; chunk < (silentAtTheEnd ? 2 : kChunks); ++chunk) {
        sendText(connection, std::string(100, 'a'));
        std::this_thread::sleep_for(100ms);  // the remote's pace
      }
      if (silentAtTheEnd) {
        holdUntilStopped();
      } else {
        ::shutdown(connection.get(), SHUT_WR);
      }
    });
    sandbox.setSetting("detectRemotePort", remote.port());
    const os::Descriptor browser = connectTo(webPort);
    ASSERT_TRUE(sendText(browser, "request"));
    ::shutdown(browser.get(), SHUT_WR);
    const Ending ending = readUntilTheEnd(browser);
    if (silentAtTheEnd) {
      EXPECT_EQ(ending.bytes.size(), 200u);
      EXPECT_EQ(ending.last, -1);
      EXPECT_EQ(ending.error, ECONNRESET);
    } else {
      EXPECT_EQ(ending.bytes.size(), kChunks * 100u);
      EXPECT_EQ(ending.last, 0);  // the remote's own end, passed on
    }
    EXPECT_TRUE(eventually([&] { return web().clientThreadCount() == 0; }));
  }
}

TEST_F(DetectListenersTest, TheWebRelaySurvivesAbuse) {
  survivesAbuse(webPort, [&] {
    const os::Descriptor browser = connectTo(webPort);
    ASSERT_TRUE(sendText(browser, "good"));
    EXPECT_EQ(receive(browser, 4), "good");
  });
}

TEST_F(DetectListenersTest, TheV1RelaySurvivesAbuse) {
  signIn();
  v1().lumoDetectUserContextData(prefs(""));
  // A relayed connection is cut a few seconds of the clock's time after it was accepted. The clock all but stands
  // while the relays serve, so that no load on the machine cuts one early, and moves on once the peers have closed.
  os::Clock::setSpeed(os::Clock::kSlowest);
  survivesAbuse(
      v1Port,
      [&] {
        const os::Descriptor browser = connectTo(v1Port);
        ASSERT_TRUE(sendText(browser, "good"));
        EXPECT_EQ(receive(browser, 4), "good");
      },
      true);
}

TEST_F(DetectListenersTest, TheV2ListenerSurvivesAbuse) {
  signIn();
  v2().lumoDetectUserContextData(prefs(""));
  // A page's connection is held a few seconds of the clock's time and then closed, answered or not: the clock all
  // but stands while the pages are served, as for the v1 relay, and moves on once they have closed.
  os::Clock::setSpeed(os::Clock::kSlowest);
  survivesAbuse(
      v2Port,
      [&] {
        const os::Descriptor page = connectTo(v2Port);
        ASSERT_TRUE(sendText(page, ping()));
        EXPECT_EQ(receive(page, 160).size(), 160u);
      },
      true);
}

TEST_F(DetectListenersTest, ABurstOfPagesIsServedUpToTheLimitAndTheRestClosedAtOnce) {
  signIn();
  v2().lumoDetectUserContextData(prefs(""));
  const std::size_t threadsBefore = threads();
  // Each served page holds its connection for its whole lifetime, which the slowed clock keeps going meanwhile.
  os::Clock::setSpeed(0.01);
  constexpr std::size_t kBurst = LumoDetectProxyServer::kMaxLiveClients + 40;
  std::vector<os::Descriptor> pages;
  for (std::size_t n = 0; n < kBurst; ++n) {
    pages.push_back(connectTo(v2Port));
    ASSERT_TRUE(pages.back()) << n;
  }
  const auto closed = [&] {
    return static_cast<std::size_t>(std::ranges::count_if(pages, [](const os::Descriptor& page) {
      char byte = 0;
      return ::recv(page.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }));
  };
  EXPECT_TRUE(eventually([&] { return closed() >= kBurst - LumoDetectProxyServer::kMaxLiveClients; })) << closed();
  // Besides those served, a few that gave way may not be gone yet.
  constexpr std::size_t kMostHeld =
      LumoDetectProxyServer::kMaxLiveClients + DetectConnectionBudget::kLeavingConnections;
  EXPECT_LE(v2().clientThreadCount(), kMostHeld);
  EXPECT_LE(threads(), threadsBefore + 2 * kMostHeld);
  os::Clock::setSpeed(20);  // the served ones end
  EXPECT_TRUE(eventually([&] { return v2().clientThreadCount() == 0; }));
}

TEST_F(DetectListenersTest, FinalizeEndsHundredsOfRelaysWhosePagesFloodThemSideBySide) {
  // Each page writes as much as its relay takes and never reads; the echoing remote keeps every relay busy.
  constexpr std::size_t kPages = 300;
  std::vector<os::Descriptor> pages;
  for (std::size_t n = 0; n < kPages; ++n) {
    pages.push_back(connectTo(webPort));
    ASSERT_TRUE(pages.back()) << n;
  }
  ASSERT_TRUE(eventually([&] { return web().clientThreadCount() >= DetectConnectionBudget::kMaxConnections; }));
  std::atomic<bool> flooding = true;
  std::atomic<std::size_t> flooded = 0;
  std::jthread flood([&] {
    const std::string chunk(4096, 'f');
    while (flooding) {
      for (const os::Descriptor& page : pages) {
        const ssize_t sent = ::send(page.get(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) flooded += static_cast<std::size_t>(sent);
      }
    }
  });
  ASSERT_TRUE(eventually([&] { return flooded > 8u << 20; }));  // every relay has bytes on their way
  finalizeBesidePages(
      [&] {
        flooding = false;
        flood.join();
      },
      "finalize, 300 flooding relay pages");
}

}  // namespace
