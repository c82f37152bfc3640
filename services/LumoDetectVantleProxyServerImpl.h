#pragma once

#include "services/LumoDetectListener.h"

/// The v1 web-activity relay: while a user with a registered device is signed in and no self-update runs, each
/// browser connection is relayed to the remote detect endpoint for 5 s, and starts a v1 web-activity connection.
/// Each step is reported as a web-activity state event. Idle until feature data configures it.
class LumoDetectVantleProxyServerImpl : public LumoDetectListener<LumoDetectVantleProxyServerImpl> {
public:
  LumoDetectVantleProxyServerImpl();
  ~LumoDetectVantleProxyServerImpl() override;

  void startLumoDetectWorkflow() override;
  void endLumoDetectWorkflow(bool cancelThreads) override;
  void lumoDetectUserContextData(const std::string& prefsXml) override;

  /// A connected socket to the remote detect endpoint, or -1.
  void createConnectSocket(int& remoteSocket);

private:
  static void LumoDetectVantleProxyServerThreadProc(void* listener);
};
