#include "services/LumoDetectWebProxyServerImpl.h"

#include <memory>

#include "services/LumoDetectRelay.h"

namespace {
constexpr Log kLog{"LumoDetectWebProxyServerImpl"};
}  // namespace

LumoDetectWebProxyServerImpl::LumoDetectWebProxyServerImpl()
    : LumoDetectListener(kLog, &os::Settings::detectWebFirstPort) {}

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
