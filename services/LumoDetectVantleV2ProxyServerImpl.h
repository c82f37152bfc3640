#pragma once

#include <string>

#include "services/LumoDetectListener.h"

/// The v2 web-activity listener: answers a page's HTTP GET on its loopback port with a 1-pixel PNG, for a ping or
/// for a request that starts a v2 web-activity connection with the page's channel id. Only pages whose Referer lies
/// under the allowed web domain are served, only while a user is signed in and no self-update runs. A connection
/// lives 5 s and may carry several requests. Idle until feature data configures it.
class LumoDetectVantleV2ProxyServerImpl : public LumoDetectListener<LumoDetectVantleV2ProxyServerImpl> {
public:
  LumoDetectVantleV2ProxyServerImpl();
  ~LumoDetectVantleV2ProxyServerImpl() override;

  void startLumoDetectWorkflow() override;
  void endLumoDetectWorkflow(bool cancelThreads) override;
  void lumoDetectUserContextData(const std::string& prefsXml) override;

  /// The reply's head, and the image.
  static const std::string kReplyHeader;
  static const std::string kReplyImage;

private:
  static void LumoDetectVantleProxyServerThreadProc(void* listener);
  void vantleV2ClientRequestProc(os::Descriptor client, DetectConnectionBudget::Ticket& ticket);
  /// Serves the requests of one connection until its receive ends or a request is refused.
  void ClientCommunicationHandle(int client, DetectConnectionBudget::Ticket& ticket);
  /// One request's head, `complete` when its blank line came; false when the connection is to be closed.
  bool handleRequest(int client, const std::string& request, bool complete);
};
