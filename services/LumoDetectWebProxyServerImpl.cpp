#include "services/LumoDetectWebProxyServerImpl.h"

#include <memory>

#include "services/LumoDetectRelay.h"

std::atomic<int> LumoDetectWebProxyServerImpl::serverSockFd = -1;

namespace {
constexpr Log kLog{"LumoDetectWebProxyServerImpl"};
}  // namespace

LumoDetectWebProxyServerImpl::LumoDetectWebProxyServerImpl()
    : LumoDetectProxyServer(kLog, serverSockFd, &os::Settings::detectWebFirstPort, &closeSocketConnection,
                            &handleSigPipeSignal) {}

LumoDetectWebProxyServerImpl::~LumoDetectWebProxyServerImpl() = default;

void LumoDetectWebProxyServerImpl::startLumoDetectWorkflow() {
  startListening([this] { webProxyAcceptThreadProc(this); });
}

void LumoDetectWebProxyServerImpl::endLumoDetectWorkflow(bool cancelThreads) {
  stopListening(cancelThreads);
}

void LumoDetectWebProxyServerImpl::lumoDetectUserContextData(const std::string& prefsXml) {
  applySettings(prefsXml);
}

void LumoDetectWebProxyServerImpl::createConnectSocket(int& remoteSocket) {
  remoteSocket = LumoDetectRelay::createConnectSocket(m_log, fallbackUrl()).release();
}

void LumoDetectWebProxyServerImpl::webProxyAcceptThreadProc(void* argument) {
  auto& listener = *static_cast<LumoDetectWebProxyServerImpl*>(argument);
  listener.acceptLoop([&listener](os::Descriptor client, ConnectionID id) {
    int remoteSocket = -1;
    listener.createConnectSocket(remoteSocket);
    os::Descriptor remote(remoteSocket);
    if (!remote) {
      listener.m_log.warn("Not able to create connect socket for the client");
      return;
    }
    auto pair = std::make_shared<std::pair<os::Descriptor, os::Descriptor>>(std::move(client), std::move(remote));
    listener.startClientThread(id, [&listener, pair, id] {
      LumoDetectRelay::relay(listener.m_log, std::move(pair->first), std::move(pair->second), std::nullopt);
      listener.markClientRequestToDelete(id);
    });
  });
}

void LumoDetectWebProxyServerImpl::closeSocketConnection(int /*signal*/) {
  // Nothing here may log or lock: the accept thread closes the socket once its accept fails.
  shutDownListener(serverSockFd);
}

void LumoDetectWebProxyServerImpl::handleSigPipeSignal(int /*signal*/) {
  // Sends never raise it; a broken connection must not end the process either way.
}
