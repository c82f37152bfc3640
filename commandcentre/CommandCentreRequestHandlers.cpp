#include "commandcentre/CommandCentreRequestHandlers.h"

#include <optional>

#include "apps/deeplinks/DeepLinkManager.h"
#include "apps/deeplinks/DeepLinkWorkflowData.h"
#include "commandcentre/CmdCntrClient.h"
#include "commandcentre/LumoComponentManager.h"
#include "commandcentre/TollanJumpUrl.h"
#include "core/ApplicationContext.h"
#include "core/HostBridgeFunctions.h"
#include "core/MessageObject.h"
#include "os/Settings.h"
#include "platform/http/URLUtils.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "signin/UserProfileData.h"
#include "ui/PanelsBLManager.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr const char* kGetJumpUrlResponse = "tessel.app.GetTollanJumpUrlResponse";
constexpr const char* kOpenJumpUrlResponse = "tessel.app.OpenTollanJumpUrlResponse";
constexpr const char* kNoJumpUrl = "-1";

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// An answer to the sender of `request`; the broker's reply is not used.
void answer(const MessageObject& request, const std::string& name, const std::string& payload) {
  context().getCmdCntrClient()->sendMessageToCmdCntr(name, payload, request.sourceID, request.sourceVersion, "");
}

/// The fields of a jump-URL request that passed its checks.
struct JumpUrlRequest {
  std::string requestId;
  std::string url;
  std::string clientId;
  std::string scope;
  std::string ackRequired;
};

/// Reads a jump-URL request. Without a request id nothing is answered; without a url the failure is answered. Both
/// give nothing.
std::optional<JumpUrlRequest> readJumpUrlRequest(const MessageObject& message, const char* answerName) {
  const XmlReader payload(message.xmlData);
  if (!payload) return std::nullopt;
  const std::optional<std::string> requestId = payload.find("/request/request-id");
  if (!requestId) {
    kLog.warn("request-id field is missing. Ignoring request ");
    return std::nullopt;
  }
  JumpUrlRequest request{*requestId, payload.text("/request/url"), payload.text("/request/client-id"),
                         payload.text("/request/scope"), payload.text("/request/ack-required")};
  if (request.url.empty()) {
    kLog.warn("url field is missing. Ignoring request ");
    sendJumpUrlResponse(answerName, request.url, "", request.requestId, message.sourceID, message.sourceVersion);
    return std::nullopt;
  }
  return request;
}

/// Forwards a status notice unchanged to the native container UI.
void forwardToContainerUI(const MessageObject& message) {
  context().sendAsyncMessageToContainerUI(message.message, message.xmlData, false);
}

}  // namespace

std::string TidewellViewInWebBrowser(const MessageObject& message) {
  kLog.info("Inside: TidewellViewInWebBrowser..");
  const XmlReader payload(message.xmlData);
  const std::string url = payload.text("//message/url");
  if (!payload || url.empty()) return "true";
  if (!TamselUtils::isWebAddress(url)) {
    kLog.warn("Inside: TidewellViewInWebBrowser: Not a web address, not opened: %s", url.c_str());
    return "true";
  }
  const std::string needAuth = payload.text("//message/needAuth");
  if (!needAuth.empty() && StringUtils::ToLower(needAuth) == "false") {
    TamselUtils::ProcessUtils::OpenURL(url, true);
  } else {
    const auto settings = os::settings();
    std::string jumpUrl;
    openTollanJumpUrlHelper(url, settings->webClientId, settings->webScope, jumpUrl);
  }
  return "true";
}

std::string DeepLinkRequest(const MessageObject& message) {
  kLog.info("Inside DeepLinkRequest");
  XmlBuilder response("data");
  XmlReader payload(message.xmlData);
  if (!payload) {
    kLog.error("DeepLinkRequest: the deep-link request holds invalid XML data");
    response.add("type", "failure").add("originalPayload", "parseError");
  } else {
    response.add("requestId", payload.text("//data/requestId"));
    DeepLinkWorkflowData data;
    const bool started =
        data.populateWorkflowDataFromXML(message.xmlData) && context().getDeepLinkManager()->startWorkflow(data);
    response.add("type", started ? "acknowledgement" : "failure");
    response.add(XmlBuilder("originalPayload").addXml(payload.xml()));
  }
  answer(message, "tessel.app.deepLink.response", response.pretty());
  return "";
}

std::string SwitchPanelRequest(const MessageObject& message) {
  kLog.info("Inside SwitchPanelRequest");
  ApplicationContext& self = context();
  if (self.m_forceQuit) return "";
  const XmlReader payload(message.xmlData);
  const std::string appletID = payload.text("/request/appletID");
  if (appletID.empty()) return "";
  self.getPanelsBLManager()->showWindow();
  const bool signedIn = !self.getUserProfile()->field(&UserProfileData::m_email).empty();
  if (self.getSelfUpdateStateMachineObj()->getCurrentSelfUpdateState() == SU_EXIT_STATE && signedIn) {
    std::string tabRequest;
    createShowTabRequestXml(tabRequest, appletID, payload.text("/request/appletVersion"));
    self.getPanelsBLManager()->showTab(tabRequest);
  }
  return "";
}

std::string GetTollanJumpUrlRequest(const MessageObject& message) {
  kLog.info("Inside GetTollanJumpUrlRequest");
  const auto request = readJumpUrlRequest(message, kGetJumpUrlResponse);
  if (!request) return "";
  const std::string jumpUrl = GetTollanJumpURL(makeJumpUrlRequest(request->url, request->clientId, request->scope));
  sendJumpUrlResponse(kGetJumpUrlResponse, request->url, jumpUrl, request->requestId, message.sourceID,
                      message.sourceVersion);
  return "";
}

std::string OpenTollanJumpUrlRequest(const MessageObject& message) {
  kLog.info("Inside OpenTollanJumpUrlRequest");
  const auto request = readJumpUrlRequest(message, kOpenJumpUrlResponse);
  if (!request) return "";
  std::string jumpUrl;
  if (openTollanJumpUrlHelper(request->url, request->clientId, request->scope, jumpUrl) == kNoJumpUrl) {
    jumpUrl = kNoJumpUrl;
  }
  if (StringUtils::ToLower(request->ackRequired) == "true") {
    sendJumpUrlResponse(kOpenJumpUrlResponse, request->url, jumpUrl, request->requestId, message.sourceID,
                        message.sourceVersion);
  }
  return "";
}

void sendJumpUrlResponse(const std::string& name, const std::string& url, const std::string& jumpUrl,
                         const std::string& requestId, const std::string& targetId, const std::string& targetVersion) {
  const bool isGet = name == kGetJumpUrlResponse;
  XmlBuilder response("response");
  if (jumpUrl != kNoJumpUrl && jumpUrl != url) {
    response.add("success", "true");
    if (isGet) response.add("jump-url", jumpUrl);
  } else if (isGet || jumpUrl == kNoJumpUrl || url.empty()) {
    response.add("success", "false");
  } else {
    // The page was opened without single sign-on.
    response.add("success", "true").add("TollanJumpUrlStatus", "failure");
  }
  response.add("request-id", requestId);
  context().getCmdCntrClient()->sendMessageToCmdCntr(name, response.pretty(), targetId, targetVersion, "");
}

std::string OnAppsUILoaded(const MessageObject& message) {
  context().getDeepLinkManager()->handleAppsUILoaded(message.xmlData);
  return "true";
}

std::string OnAppsUpdateStatus(const MessageObject& message) {
  kLog.info("Inside: OnAppsUpdateStatus");
  if (!isSelfUpdateEnabled(false)) {
    kLog.info("Ignoring AppsUpdate Information as selfupdate is disabled");
    return "false";
  }
  if (!XmlReader(message.xmlData)) return "false";
  forwardToContainerUI(message);
  context().getComponentManager().handleUpdatesStatus(message.xmlData);
  return "true";
}

std::string OnAutoInstallAppsStatus(const MessageObject& message) {
  if (!XmlReader(message.xmlData)) return "false";
  context().getComponentManager().handleInstallsStatus(message.xmlData);
  return "true";
}

std::string OnProductDeploymentEvent(const MessageObject& message) {
  kLog.info("Inside: OnProductDeploymentEvent");
  if (!XmlReader(message.xmlData)) return "false";
  forwardToContainerUI(message);
  context().getComponentManager().handleDeploymentEvents(message.xmlData);
  context().getDeepLinkManager()->handleProductDeploymentEvent(message.xmlData);
  return "true";
}

std::string OnAppsRefreshStartedEvent(const MessageObject& message) {
  kLog.info("Inside: OnAppsRefreshStartedEvent");
  const XmlReader payload(message.xmlData);
  if (!payload) return "false";
  // Only a refresh that the sign-in started keeps the installer workflow of the launcher.
  if (payload.text("/source") != "Login") context().setRunnelInstallerWorkflowId("");
  return "true";
}

std::string OnPingRequest(const MessageObject& message) {
  const std::string prefix = message.sourceID == "TESSEL" ? "lumoui" : StringUtils::ToLower(message.sourceID);
  answer(message, prefix + ".app.PingResponse", "");
  return "";
}

std::string UserContextDataRequest(const MessageObject& message) {
  kLog.info("Inside UserContextDataRequest");
  const XmlReader payload(message.xmlData);
  if (!payload) return "";
  const std::optional<std::string> requestId = payload.find("/request/request-id");
  if (!requestId) {
    kLog.warn("request-id field is missing. Ignoring request ");
    return "";
  }
  ApplicationContext& self = context();
  XmlBuilder response("response");
  response.add("request-id", *requestId);
  if (self.isAccessTokenValid()) {
    response.add("success", "true").add("UserfeatureXML", self.m_userContextXml.get());
  } else {
    response.add(XmlBuilder("error").attribute("id", "SignInPending").attribute("msg", "User is not signed in"));
  }
  answer(message, "braskproduct.app.UserContextDataResponse", response.pretty());
  return "";
}
