#include "standins/http/LoopbackProxy.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "os/Descriptor.h"
#include "os/FileContents.h"
#include "standins/http/RawServer.h"

namespace standins {
namespace {

bool accepts(int port) {
  const os::Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return socket && ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

LoopbackProxy::LoopbackProxy(const std::string& folder, const std::string& user, const std::string& password)
    : m_port(freeLoopbackPort()) {
  std::string configuration = "Port " + std::to_string(m_port) +
                              "\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nAllow 127.0.0.1\n"
                              "DisableViaHeader Yes\nBasicAuth " +
                              user + " " + password + "\n";
  if (::geteuid() == 0) configuration += "User nobody\nGroup nogroup\n";
  const std::string file = folder + "/tinyproxy.conf";
  if (!os::writeFileAtomically(file, configuration)) throw std::runtime_error("cannot write " + file);
  m_process = os::ChildProcess::start({"tinyproxy", {"-d", "-c", file}});
  if (!m_process) throw std::runtime_error("cannot start tinyproxy");
  const auto deadline = os::Clock::after(10s);
  while (!accepts(m_port)) {
    if (m_process->wait(os::Clock::after(20ms)) || os::Clock::now() > deadline) {
      throw std::runtime_error("tinyproxy does not listen");
    }
  }
}

LoopbackProxy::~LoopbackProxy() {
  if (m_process) m_process->kill();
}

std::string LoopbackProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

}  // namespace standins
