#include "services/LumoDetectRelay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>

#include "os/Clock.h"
#include "os/HostNames.h"
#include "os/Settings.h"
#include "os/Stop.h"
#include "platform/threads/Event.h"
#include "platform/threads/NativeThread.h"
#include "services/LumoDetectProxyServer.h"

namespace LumoDetectRelay {
namespace {

constexpr std::size_t kBrowserToServerBuffer = 4096;
constexpr std::size_t kServerToBrowserBuffer = 1024;
// How long a remote may stay silent once the browser has ended its side, counted from its last byte. A remote that
// answers a request goes on sending or ends well within it; one that never ends would otherwise hold the
// connection's threads and sockets.
constexpr std::chrono::milliseconds kRemoteSilenceLimit = 10s;

void browserToServer(const Log& log, int client, int remote, const std::function<void()>& heard) {
  std::array<char, kBrowserToServerBuffer> buffer{};
  for (;;) {
    const ssize_t received = receiveFromSocket(client, buffer.data(), buffer.size());
    if (received <= 0) return;
    heard();
    const bool sent = sendToSocket(remote, buffer.data(), static_cast<std::size_t>(received));
    if (!sent) log.info("ERROR writing to socket");
    log.trace("Bytes sent to server: %d", sent ? static_cast<int>(received) : -1);
    if (!sent) return;  // the remote takes no more: this direction has ended
    log.trace("Bytes received from browser: %d", static_cast<int>(received));
  }
}

void serverToBrowser(const Log& log, int client, int remote, const std::function<void()>& heard) {
  std::array<char, kServerToBrowserBuffer> buffer{};
  for (;;) {
    const ssize_t received = receiveFromSocket(remote, buffer.data(), buffer.size());
    if (received == 0) {
      log.trace("Connection closed");
      return;
    }
    if (received < 0) {
      log.info("recv failed: ");
      return;
    }
    heard();
    log.trace("Bytes received from server: %d", static_cast<int>(received));
    const bool sent = sendToSocket(client, buffer.data(), static_cast<std::size_t>(received));
    if (!sent) log.info("send failed: ");
    log.trace("Bytes sent to browser: %d", sent ? static_cast<int>(received) : -1);
    if (!sent) return;  // the browser takes no more
  }
}

}  // namespace

os::Descriptor createConnectSocket(const Log& log, const std::string& fallbackHost) {
  os::Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) {
    log.warn("ERROR opening connect socket");
    return {};
  }
  const auto settings = os::settings();
  std::string host = settings->detectRemoteHost;
  // A lookup that the stop drops: the accept thread that makes it is joined by the listener's stop.
  std::optional<in_addr> resolved = os::lookUpIPv4(host);
  if (os::stopRequested()) return {};
  if (!resolved) {
    log.warn("ERROR, no such host : %s. Trying to connect with the fallback Url", host.c_str());
    if (fallbackHost.empty()) return {};
    host = fallbackHost;
    resolved = os::lookUpIPv4(host);
    if (!resolved) {
      log.warn("ERROR, no such host : %s.", host.c_str());
      return {};
    }
  }
  log.info("Successfully establish connection with host: %s", host.c_str());

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = *resolved;
  address.sin_port = htons(static_cast<std::uint16_t>(settings->detectRemotePort));
  // Not blocking, so that a stop of the accept thread ends a connect that hangs.
  bool connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS && os::waitFor(socket.get(), POLLOUT) == os::Readiness::Ready) {
    int error = 0;
    socklen_t length = sizeof error;
    connected = getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  if (!connected) {
    log.warn("ERROR in connection");
    return {};
  }
  return socket;
}

std::function<void()> clientThread(const Log& log, Connection connection,
                                   std::optional<std::chrono::milliseconds> lifetime, std::function<void()> done) {
  auto held = std::make_shared<Connection>(std::move(connection));
  return [&log, held, lifetime, done = std::move(done)] {
    std::shared_ptr<DetectConnectionBudget::Ticket> ticket = std::move(held->ticket);
    if (!ticket->evicted()) {
      relay(log, std::move(held->client), std::move(held->remote), lifetime, [&ticket] { ticket->heard(); });
    }
    held->client.reset();
    held->remote.reset();
    ticket.reset();
    done();
  };
}

void relay(const Log& log, os::Descriptor client, os::Descriptor remote,
           std::optional<std::chrono::milliseconds> lifetime, const std::function<void()>& heard) {
  const int browser = client.get();
  const int server = remote.get();
  // The pumps count their ends and wake the waiter; they outlive neither the count nor the event. A direction that
  // ends passes its end on to the peer it was sending to, as a half-close, and the other direction goes on.
  // A remote cut for its silence is no end of its answer: the browser is then told by a reset, not a half-close.
  struct Ends {
    std::atomic<int> count = 0;
    std::atomic<bool> browserSide = false;
    std::atomic<bool> cut = false;
    TamselUtils::Event event;
    void one(int towards, bool fromBrowser) {
      if (fromBrowser || !cut) ::shutdown(towards, SHUT_WR);
      if (fromBrowser) browserSide = true;
      ++count;
      event.set();
    }
    /// The remote's silence is counted from its last byte.
    void fromRemote() {
      if (browserSide) event.set();
    }
  } ends;
  TamselUtils::NativeThread toServer;
  TamselUtils::NativeThread toBrowser;
  if (!toServer.start([&log, &ends, &heard, browser, server] {
        browserToServer(log, browser, server, heard);
        ends.one(server, true);
      })) {
    ends.one(server, true);
  }
  const auto fromRemote = [&heard, &ends] {
    heard();
    ends.fromRemote();
  };
  if (!toBrowser.start([&log, &ends, &fromRemote, browser, server] {
        serverToBrowser(log, browser, server, fromRemote);
        ends.one(browser, false);
      })) {
    ends.one(browser, false);
  }

  if (lifetime) {
    os::Clock::sleep(*lifetime);
  } else {
    // Until both directions have ended; once the browser's has, the remote's only while it keeps sending.
    while (ends.count < 2) {
      const auto woken = ends.browserSide ? ends.event.wait(kRemoteSilenceLimit) : ends.event.wait();
      if (woken == TamselUtils::Event::Signalled) continue;
      if (woken == TamselUtils::Event::TimedOut) {
        log.info("The remote has been silent too long since the browser ended its side. Resetting the connection");
        ends.cut = true;
        toBrowser.requestStop();  // what it does after this stop follows `cut`
      }
      break;
    }
  }
  ::shutdown(server, SHUT_RDWR);
  toServer.stopAndJoin();
  toBrowser.stopAndJoin();
  if (ends.cut) {
    const linger reset{1, 0};
    ::setsockopt(browser, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  client.reset();
  remote.reset();
}

}  // namespace LumoDetectRelay
