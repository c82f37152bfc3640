#include "standins/host/SiblingLink.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "standins/host/Broker.h"
#include "standins/host/SiblingLine.h"

namespace standins {

namespace {

using namespace std::chrono_literals;

constexpr auto kForwardInterval = 10ms;

bool writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

struct SiblingLink::Connection {
  ~Connection() {
    if (reader.joinable()) reader.join();
    if (writer.joinable()) writer.join();
    ::close(fd);
  }
  int fd = -1;
  std::atomic<bool> closed = false;
  std::thread reader;
  std::thread writer;
};

SiblingLink::SiblingLink(Broker& broker, const std::string& root, std::function<void()> settle)
    : m_broker(broker), m_settle(std::move(settle)), m_path(siblingSocketPath(root)) {
  std::filesystem::create_directories(std::filesystem::path(m_path).parent_path());
  std::filesystem::remove(m_path);
  m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
  if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_listener, 8) != 0) {
    if (m_listener >= 0) ::close(m_listener);
    m_listener = -1;
    return;
  }
  m_acceptThread = std::thread([this] { acceptLoop(); });
}

SiblingLink::~SiblingLink() {
  m_stopping = true;
  if (m_acceptThread.joinable()) m_acceptThread.join();
  std::vector<std::unique_ptr<Connection>> open;
  {
    const std::lock_guard lock(m_mutex);
    open.swap(m_open);
  }
  for (const auto& connection : open) ::shutdown(connection->fd, SHUT_RDWR);
  open.clear();  // joins each connection's threads
  if (m_listener >= 0) ::close(m_listener);
  std::filesystem::remove(m_path);
}

void SiblingLink::acceptLoop() {
  while (!m_stopping) {
    pollfd ready{m_listener, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection* raw = connection.get();
    {
      const std::lock_guard lock(m_mutex);
      m_open.push_back(std::move(connection));
    }
    // The threads use the connection through a plain pointer: it is owned by `m_open` alone, and destroyed, joining
    // them, only by the link's destructor.
    ++m_serving;
    raw->reader = std::thread([this, raw] {
      serve(*raw);
      --m_serving;
    });
  }
}

void SiblingLink::forward(Connection& connection, const std::string& appId, std::size_t seen) {
  for (std::size_t next = seen; !connection.closed && !m_stopping;) {
    const auto inbox = m_broker.inbox(appId);
    for (; next < inbox.size(); ++next) {
      if (!writeAll(connection.fd, encodeSiblingLine(inbox[next].message, inbox[next].xmlData))) return;
    }
    std::this_thread::sleep_for(kForwardInterval);
  }
}

void SiblingLink::serve(Connection& connection) {
  std::string appId;
  std::string buffer;
  char chunk[4096];
  while (true) {
    const ssize_t got = ::recv(connection.fd, chunk, sizeof(chunk), 0);
    if (got <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      std::string name;
      std::string payload;
      if (!decodeSiblingLine(line, name, payload)) continue;
      if (appId.empty()) {
        if (name != "hello") continue;
        // Whatever the broker already holds for this id was for an earlier process.
        appId = payload;
        if (m_settle) m_settle();
        const std::size_t seen = m_broker.inbox(appId).size();
        m_broker.registerListener(appId, {});
        ++m_connections;
        ++m_serving;
        connection.writer = std::thread([this, &connection, appId, seen] {
          forward(connection, appId, seen);
          --m_serving;
        });
        continue;
      }
      HostMessage message;
      message.sourceID = appId;
      message.sourceVersion = "1.0";
      message.message = name;
      message.xmlData = payload;
      m_broker.sendToLibrary(message);
    }
  }
  connection.closed = true;
}

}  // namespace standins
