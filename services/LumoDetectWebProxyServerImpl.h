#pragma once

#include <atomic>

#include "os/Descriptor.h"
#include "services/LumoDetectProxyServer.h"

/// The web relay: each browser connection to its loopback port is relayed, byte for byte, to the remote detect
/// endpoint, until both directions have ended.
///
/// It accepts from the moment the context starts it, also while the context is still being built, and needs
/// nothing of the context.
class LumoDetectWebProxyServerImpl : public LumoDetectProxyServer {
public:
  LumoDetectWebProxyServerImpl();
  ~LumoDetectWebProxyServerImpl() override;

  void startLumoDetectWorkflow() override;
  void endLumoDetectWorkflow(bool cancelThreads) override;
  void lumoDetectUserContextData(const std::string& prefsXml) override;

  /// A connected socket to the remote detect endpoint, or -1.
  void createConnectSocket(int& remoteSocket);

  /// The listening socket; -1 when it does not listen.
  static std::atomic<int> serverSockFd;

private:
  static void webProxyAcceptThreadProc(void* listener);
  static void closeSocketConnection(int signal);
  static void handleSigPipeSignal(int signal);
};
