#include "services/LumoDetectVantleProxyServerImpl.h"

#include <memory>

#include "core/ApplicationContext.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/LumoDetectRelay.h"
#include "services/VantleClientManager.h"
#include "signin/UserProfileData.h"

namespace {

constexpr Log kLog{"LumoDetectVantleProxyServerImpl"};
// A relayed v1 connection is cut this long after it was accepted.
constexpr std::chrono::milliseconds kConnectionLifetime = 5s;

}  // namespace

LumoDetectVantleProxyServerImpl::LumoDetectVantleProxyServerImpl()
    : LumoDetectListener(kLog, &os::Settings::detectVantleFirstPort, LumoDetectRelay::kDescriptorsPerConnection) {}

LumoDetectVantleProxyServerImpl::~LumoDetectVantleProxyServerImpl() = default;

void LumoDetectVantleProxyServerImpl::startLumoDetectWorkflow() {
  startListening([this] { LumoDetectVantleProxyServerThreadProc(this); });
}

void LumoDetectVantleProxyServerImpl::endLumoDetectWorkflow(bool cancelThreads) {
  kLog.info("Inside endLumoDetectWorkflow");
  stopListening(cancelThreads);
  kLog.info("Inside endLumoDetectWorkflow completed");
}

void LumoDetectVantleProxyServerImpl::lumoDetectUserContextData(const std::string& prefsXml) {
  applySettings(prefsXml);
}

void LumoDetectVantleProxyServerImpl::createConnectSocket(int& remoteSocket) {
  remoteSocket = LumoDetectRelay::createConnectSocket(m_log, fallbackUrl()).release();
}

void LumoDetectVantleProxyServerImpl::LumoDetectVantleProxyServerThreadProc(void* argument) {
  auto& listener = *static_cast<LumoDetectVantleProxyServerImpl*>(argument);
  listener.acceptLoop([&listener](os::Descriptor client, ConnectionID id) {
    ApplicationContext& context = *ApplicationContext::GetInstance();
    VantleClientManager& vantle = *context.getVantleClientManagerObj();
    constexpr auto v1 = VantleClientManager::V1_WORKFLOW;
    vantle.sendStateEvent("VANTLE_DETECT_CONNECTION_ATTEMPTED", v1);

    // A refused connection is closed at once, as `client` goes.
    if (!context.isAccessTokenValid()) {
      kLog.error("LumoDetectVantleProxyServerThreadProc: AccessToken is invalid. Ignoring request");
      vantle.sendStateEvent("VANTLE_DETECT_CONNECTION_IGNORED", v1, "invalidToken");
      return;
    }
    if (context.getUserProfile()->field(&UserProfileData::m_quellGuid).empty()) {
      kLog.error("LumoDetectVantleProxyServerThreadProc: QuellGuid is empty. Ignoring request");
      vantle.sendStateEvent("VANTLE_DETECT_CONNECTION_IGNORED", v1, "deviceIDEmpty");
      return;
    }
    if (context.getSelfUpdateStateMachineObj()->getCurrentSelfUpdateState() != 0) {
      kLog.error("LumoDetectVantleProxyServerThreadProc: SU is pending. Ignoring request");
      vantle.sendStateEvent("VANTLE_DETECT_CONNECTION_IGNORED", v1, "pendingUpdate");
      return;
    }

    Ticket ticket = listener.admitConnection(client, id);
    if (!ticket) return;
    int remoteSocket = -1;
    listener.createConnectSocket(remoteSocket);
    os::Descriptor remote(remoteSocket);
    if (!remote) {
      kLog.warn("Not able to create connect socket for the client");
      client.reset();
      vantle.sendStateEvent("VANTLE_DETECT_CONNECTION_FAILED", v1, "socketError", -1);
      return;
    }
    if (!listener.startClientThread(
            id, LumoDetectRelay::clientThread(kLog, {std::move(client), std::move(remote), std::move(ticket)},
                                              kConnectionLifetime,
                                              [&listener, id] { listener.markClientRequestToDelete(id); }))) {
      return;
    }
    vantle.connect(listener.vantleUrl(), v1, "");
  });
}
