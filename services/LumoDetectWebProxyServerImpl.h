#pragma once

#include "os/Descriptor.h"
#include "services/LumoDetectListener.h"

/// The web relay: each browser connection to its loopback port is relayed, byte for byte, to the remote detect
/// endpoint, until both directions have ended.
///
/// It accepts from the moment the context starts it, also while the context is still being built, and needs
/// nothing of the context.
class LumoDetectWebProxyServerImpl : public LumoDetectListener<LumoDetectWebProxyServerImpl> {
public:
  LumoDetectWebProxyServerImpl();
  ~LumoDetectWebProxyServerImpl() override;

  void startLumoDetectWorkflow() override;
  void endLumoDetectWorkflow(bool cancelThreads) override;
  void lumoDetectUserContextData(const std::string& prefsXml) override;

  /// A connected socket to the remote detect endpoint, or -1.
  void createConnectSocket(int& remoteSocket);

private:
  static void webProxyAcceptThreadProc(void* listener);
};
