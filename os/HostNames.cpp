#include "os/HostNames.h"

#include <ares.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/Clock.h"
#include "os/Descriptor.h"
#include "os/Settings.h"

namespace os {
namespace {

/// What the resolver's callback leaves for the thread that waits.
struct Answer {
  bool done = false;
  std::optional<in_addr> address;
};

void onAnswer(void* argument, int status, int /*timeouts*/, ares_addrinfo* result) {
  auto& answer = *static_cast<Answer*>(argument);
  answer.done = true;
  if (status == ARES_SUCCESS && result) {
    for (const ares_addrinfo_node* node = result->nodes; node && !answer.address; node = node->ai_next) {
      if (node->ai_family == AF_INET) answer.address = reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr;
    }
  }
  if (result) ares_freeaddrinfo(result);
}

struct ChannelDeleter {
  void operator()(ares_channeldata* channel) const { ares_destroy(channel); }
};

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

}  // namespace

bool neverResolves(std::string_view host) {
  std::string name(host);
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name.ends_with('.')) name.pop_back();
  return name == "invalid" || name.ends_with(".invalid");
}

std::optional<in_addr> lookUpIPv4(const std::string& host) {
  if (host.empty() || neverResolves(host)) return std::nullopt;
  if (in_addr literal{}; ::inet_pton(AF_INET, host.c_str(), &literal) == 1) return literal;
  static std::once_flag initialised;
  std::call_once(initialised, [] { ares_library_init(ARES_LIB_INIT_ALL); });

  Answer answer;  // outlives the channel, whose end calls back
  ares_channel raw = nullptr;
  if (ares_init(&raw) != ARES_SUCCESS) return std::nullopt;
  const std::unique_ptr<ares_channeldata, ChannelDeleter> channel(raw);
  if (const auto& servers = settings()->nameServers; !servers.empty()) {
    if (ares_set_servers_ports_csv(raw, joined(servers).c_str()) != ARES_SUCCESS) return std::nullopt;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  ares_getaddrinfo(raw, host.c_str(), nullptr, &hints, &onAnswer, &answer);

  while (!answer.done) {
    std::array<ares_socket_t, ARES_GETSOCK_MAXNUM> sockets{};
    const int bits = ares_getsock(raw, sockets.data(), ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> waiting;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (events) waiting.push_back({sockets[static_cast<std::size_t>(i)], events, 0});
    }
    timeval left{};
    const timeval* due = ares_timeout(raw, nullptr, &left);
    const auto deadline =
        due ? Clock::after(std::chrono::milliseconds(left.tv_sec * 1000 + left.tv_usec / 1000 + 1)) : Clock::kNever;
    const Readiness ready = waitForAny(waiting, deadline);
    if (ready == Readiness::Stopped || ready == Readiness::Failed) return std::nullopt;
    if (ready == Readiness::TimedOut) {
      ares_process_fd(raw, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (const pollfd& one : waiting) {
      const bool readable = (one.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool writable = (one.revents & POLLOUT) != 0;
      if (readable || writable) {
        ares_process_fd(raw, readable ? one.fd : ARES_SOCKET_BAD, writable ? one.fd : ARES_SOCKET_BAD);
      }
    }
  }
  return answer.address;
}

}  // namespace os
