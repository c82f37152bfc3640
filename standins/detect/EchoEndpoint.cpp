#include "standins/detect/EchoEndpoint.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "os/Stop.h"
#include "standins/http/RawServer.h"

namespace standins {

EchoEndpoint::EchoEndpoint() {
  auto [socket, port] = bindLoopback();
  if (::listen(socket.get(), 256) != 0) throw std::runtime_error("cannot listen on a loopback port");
  m_port = port;
  m_listener = std::move(socket);
  m_thread = std::jthread([this](const std::stop_token& stop) { serve(stop); });
}

EchoEndpoint::~EchoEndpoint() {
  m_thread.request_stop();
  m_thread.join();
  const std::lock_guard lock(m_mutex);
  m_echoes.clear();  // each is asked to stop and joined
}

void EchoEndpoint::closeAll() {
  std::list<std::jthread> echoes;
  {
    const std::lock_guard lock(m_mutex);
    echoes.swap(m_echoes);
  }
}

void EchoEndpoint::serve(const std::stop_token& stop) {
  const os::StopScope scope(stop);
  while (os::waitFor(m_listener.get(), POLLIN) == os::Readiness::Ready) {
    os::Descriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    ++m_connections;
    ++m_open;
    const std::lock_guard lock(m_mutex);
    m_echoes.emplace_back(
        [this, fd = connection.release()](const std::stop_token& own) { echo(own, os::Descriptor(fd)); });
  }
}

void EchoEndpoint::echo(const std::stop_token& stop, os::Descriptor connection) {
  const os::StopScope scope(stop);
  std::array<char, 8192> buffer{};
  while (os::waitFor(connection.get(), POLLIN) == os::Readiness::Ready) {
    const ssize_t received = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
    if (received <= 0) break;
    // MSG_NOSIGNAL: a peer that has gone must not end the test's process.
    std::size_t sent = 0;
    while (sent < static_cast<std::size_t>(received)) {
      const ssize_t now =
          ::send(connection.get(), buffer.data() + sent, static_cast<std::size_t>(received) - sent, MSG_NOSIGNAL);
      if (now <= 0) break;
      sent += static_cast<std::size_t>(now);
    }
    if (sent < static_cast<std::size_t>(received)) break;
  }
  --m_open;
}

}  // namespace standins
