#include "services/LumoDetectWebProxyServerImpl.h"

#include <memory>

#include "services/LumoDetectRelay.h"

namespace {
constexpr Log kLog{"LumoDetectWebProxyServerImpl"};
}  // namespace

LumoDetectWebProxyServerImpl::LumoDetectWebProxyServerImpl()
    : LumoDetectListener(kLog, &os::Settings::detectWebFirstPort, LumoDetectRelay::kDescriptorsPerConnection) {}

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
    Ticket ticket = listener.admitConnection(client, id);
    if (!ticket) return;
    int remoteSocket = -1;
    listener.createConnectSocket(remoteSocket);
    os::Descriptor remote(remoteSocket);
    if (!remote) {
      listener.m_log.warn("Not able to create connect socket for the client");
      return;
    }
    listener.startClientThread(
        id, LumoDetectRelay::clientThread(listener.m_log, {std::move(client), std::move(remote), std::move(ticket)},
                                          std::nullopt, [&listener, id] { listener.markClientRequestToDelete(id); }));
  });
}
