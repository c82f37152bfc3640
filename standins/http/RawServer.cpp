#include "standins/http/RawServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "os/Stop.h"

namespace standins {

std::pair<os::Descriptor, int> bindLoopback() {
  os::Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!socket || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a loopback port");
  }
  return {std::move(socket), ntohs(address.sin_port)};
}

os::Descriptor connectLoopback(int port) {
  os::Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  return socket;
}

namespace {

constexpr int kFirstChosenPort = 10000;

/// The first port of the range from which the kernel picks the ports of connections and of binds to port 0.
int firstEphemeralPort() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 0;
  return range >> first && first > kFirstChosenPort + 1000 ? first : 32768;
}

bool binds(int port) {
  os::Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return socket && ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

int freeLoopbackPort() {
  // Below the kernel's own range, so that no connection on the machine (other suites run beside this one) is given
  // the port before the listener binds it; at random, so that two callers seldom pick the same one.
  static std::mutex mutex;
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(kFirstChosenPort, firstEphemeralPort() - 1);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int port = [&] {
      const std::lock_guard lock(mutex);
      return pick(random);
    }();
    if (binds(port)) return port;
  }
  return bindLoopback().second;
}

RawServer::RawServer(Mode mode, std::string answer) : m_mode(mode), m_answer(std::move(answer)) {
  auto [socket, port] = bindLoopback();
  if (::listen(socket.get(), 16) != 0) throw std::runtime_error("cannot listen on a loopback port");
  m_listener = std::move(socket);
  m_port = port;
  m_thread = std::jthread([this](const std::stop_token& stop) { serve(stop); });
}

RawServer::~RawServer() {
  m_thread.request_stop();
}

std::string RawServer::url() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

void RawServer::serve(const std::stop_token& stop) {
  const os::StopScope scope(stop);
  std::vector<os::Descriptor> kept;
  while (os::waitFor(m_listener.get(), POLLIN) == os::Readiness::Ready) {
    os::Descriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    ++m_connections;
    // Read the request first, so that a close is an orderly end and not a reset.
    if ((m_mode == Mode::CloseAtOnce || !m_answer.empty()) &&
        os::waitFor(connection.get(), POLLIN, os::Clock::after(1s)) == os::Readiness::Ready) {
      std::array<char, 65536> request{};
      (void)::read(connection.get(), request.data(), request.size());
    }
    if (!m_answer.empty()) (void)!::write(connection.get(), m_answer.data(), m_answer.size());
    if (m_mode == Mode::Silent) kept.push_back(std::move(connection));
  }
}

}  // namespace standins
