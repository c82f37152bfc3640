#include "commandcentre/CorvaneClient.h"

#include <utility>

#include "commandcentre/CmdCntrClient.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/UserProfileData.h"

namespace {

// The message types the library takes from the broker, and whether the broker is to deliver each through the
// host's main thread. The map sends them in byte order.
const std::map<std::string, bool> kRegisteredTypes = {
    {"any.tessel.app.AppsUILoaded", false},
    {"peltoprocess.Initialized", false},
    {"peltoprocess.TerminateServiceRequest", false},
    {"peltoprocess.out.response.app.ping", false},
    {"sync.out.broadcast.app.needsupdate", false},
    {"sync.out.broadcast.app.shuttingdown", false},
    {"sync.out.broadcast.app.startedup", false},
    {"sync.out.broadcast.auth.failed", false},
    {"sync.out.broadcast.proxy.failed", true},
    {"sync.out.response.app.ping", false},
    {"sync.out.response.app.shutdown", false},
    {"sync.out.response.auth.revoke", false},
    {"tessel.app.FeatureCheckCommand", false},
    {"tessel.app.FeatureCommandNotificationData", false},
    {"tessel.app.ForceSelfUpdateCommandNotificationData", false},
    {"tessel.app.GetConfigParamRequest", false},
    {"tessel.app.GetTollanJumpUrlRequest", false},
    {"tessel.app.ModalFinished", true},
    {"tessel.app.ModalStarted", true},
    {"tessel.app.NetworkPreferencesResponse", false},
    {"tessel.app.OpenTollanJumpUrlRequest", false},
    {"tessel.app.PingRequest", false},
    {"tessel.app.PingResponse", false},
    {"tessel.app.PromptProxySettingsRequest", true},
    {"tessel.app.ProxySettingsRequest", true},
    {"tessel.app.SelfUpdateCheckCommand", false},
    {"tessel.app.SelfUpdateCommandNotificationData", false},
    {"tessel.app.ShowErrorNotificationRequest", true},
    {"tessel.app.ShowInfoNotificationRequest", true},
    {"tessel.app.ShowNotificationRequest", false},
    {"tessel.app.SignOutCommand", false},
    {"tessel.app.SignOutCommandNotificationData", false},
    {"tessel.app.SwitchToNewTidewell", false},
    {"tessel.app.UpdateNetworkPreferencesResponse", false},
    {"tessel.app.UserContextDataRequest", false},
    {"tessel.app.ViewInWebBrowser", false},
    {"tessel.app.deepLink.request", false},
    {"tessel.app.sendAnalyticsRequest", false},
    {"tessel.app.switchPanelRequest", false},
    {"tessel.files.testReleaseNotes", true},
    {"tessel.in.request.GetFeatureDataByDomain", false},
    {"tessel.in.request.GetFeatureDataByID", false},
    {"tessel.localapps.panel.refresh.ssoevent", false},
    {"zmpl.app.YNXMsg", false},
};

constexpr const char* kRegisterMessage = "TESSEL.CmdCntr.registerMsg";
constexpr const char* kSuccess = "success";
constexpr const char* kProxySettingsChange = "any.tessel.app.ProxySettingsChange";
constexpr const char* kPromptProxySettingsRequest = "tessel.app.PromptProxySettingsRequest";
constexpr bool kNoHostLog = false;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}
CmdCntrClient& broker() {
  return *context().getCmdCntrClient();
}

const char* rootOf(int msgType) {
  switch (msgType) {
    case CorvaneClient::eRequest: return "request";
    case CorvaneClient::eMessage: return "message";
    default: return "response";
  }
}

std::string newRequestID() {
  return StringUtils::GUIDString();
}

/// The profile as the file-sync process takes it: the Base64 form of its UTF-8 bytes.
std::string encodedProfile(const std::string& profile) {
  return StringUtils::UTF8ToNative(StringUtils::EncodeDataInBase64(StringUtils::NativeToUTF8(profile)));
}

/// The initiator's request id, or a new one when it has none.
std::string initiatorRequestID(const std::string& initiatorXml) {
  const XmlReader initiator(initiatorXml);
  std::string requestID = initiator ? initiator.text("/initiatorContext/requestID") : "";
  return requestID.empty() ? newRequestID() : requestID;
}

std::string currentUserID() {
  UserProfileData* profile = context().getUserProfile();
  return profile ? profile->getUserID() : "";
}

/// The account fields of the sign-in and profile events.
XmlBuilder& addAccount(XmlBuilder& payload, const std::string& name, const std::string& email,
                       const std::string& userID, const std::string& accessToken, const std::string& profile) {
  return payload.add("name", name)
      .add("email", email)
      .add("userid", userID)
      .add("accesstoken", accessToken)
      .add("tollanprofile", encodedProfile(profile));
}

/// A request to the file-sync process about the signed-in user.
void sendUserRequest(const std::string& message) {
  broker().sendMessageToTidewell(message, XmlBuilder("message")
                                              .add("type", message)
                                              .add("requestid", newRequestID())
                                              .add("userid", currentUserID())
                                              .pretty());
}

}  // namespace

CorvaneClient::CorvaneClient()
    : m_handlers{
          {"sync.out.broadcast.app.startedup", &CorvaneClient::onTidewellStartedUp},
          {"sync.out.response.auth.revoke", &CorvaneClient::onTidewellSignedOut},
          {"sync.out.broadcast.app.shuttingdown", &CorvaneClient::onTidewellShuttingDown},
          {"sync.out.broadcast.auth.failed", &CorvaneClient::onAuthFailed},
          {"sync.out.response.app.shutdown", &CorvaneClient::onTidewellTerminateResponse},
          {"tessel.app.NetworkPreferencesResponse", &CorvaneClient::onNetworkPreferencesResponse},
          {"tessel.app.UpdateNetworkPreferencesResponse", &CorvaneClient::onUpdateNetworkPreferencesResponse},
          {"sync.out.response.app.ping", &CorvaneClient::onTidewellPingResponse},
          {"tessel.app.PingResponse", &CorvaneClient::onTidewellPingResponse},
          {"tessel.app.ShowInfoNotificationRequest", &CorvaneClient::onTidewellShowInfoNotification},
          {"tessel.app.ShowErrorNotificationRequest", &CorvaneClient::onTidewellShowErrorNotification},
          {"tessel.app.ShowNotificationRequest", &CorvaneClient::onShowNotification},
          {"tessel.app.ModalStarted", &CorvaneClient::onModalStarted},
          {"tessel.app.ModalFinished", &CorvaneClient::onModalEnded},
          {"tessel.app.GetConfigParamRequest", &CorvaneClient::onGetConfigParamsRequest},
          {"peltoprocess.Initialized", &CorvaneClient::onPeltoStartedUp},
          {"peltoprocess.out.response.app.ping", &CorvaneClient::onPeltoPingResponse},
          {"sendNotificationResponse", &CorvaneClient::onSendNotificationResponse},
          {"sendExternalNotificationResponse", &CorvaneClient::onExternalSendNotificationResponse},
          {"tessel.app.PromptProxySettingsRequest", &CorvaneClient::onPromptProxySettingsRequest},
          {"sync.out.broadcast.proxy.failed", &CorvaneClient::onTidewellBroadCastProxyFailed},
          {"tessel.app.ProxySettingsRequest", &CorvaneClient::onQueryProxySettingsRequest},
          {"tessel.in.request.GetFeatureDataByDomain", &CorvaneClient::onGetFeatureDataByDomainRequest},
          {"tessel.in.request.GetFeatureDataByID", &CorvaneClient::onGetFeatureDataByIDRequest},
          {"sendUpdateNotificationResponse", &CorvaneClient::onSendUpdateNotificationResponse},
          {"tessel.files.testReleaseNotes", &CorvaneClient::onReleaseNotes},
      } {}

std::string CorvaneClient::init() {
  XmlBuilder types("msgTypes");
  for (const auto& [name, viaMainThread] : kRegisteredTypes) {
    XmlBuilder type("msgType", name);
    if (viaMainThread) type.attribute("sendMessageViaMainThread", "true");
    types.add(type);
  }
  broker().sendMessageToCmdCntr(kRegisterMessage, types.pretty(), "", "", "");
  return "Success";
}

void CorvaneClient::handleCorvaneIncomingMessage(const MessageObject& message) {
  const auto found = m_handlers.find(message.message);
  if (found == m_handlers.end()) return;
  (this->*found->second)(message);
}

void CorvaneClient::getSimpleXmlData(int msgType, const std::string& type, const std::string& status,
                                     bool addProxyPreferences, const std::string& requestID, std::string& out) {
  XmlBuilder payload(rootOf(msgType));
  payload.addUnlessEmpty("status", status)
      .add("type", type)
      .add("requestid", requestID.empty() ? newRequestID() : requestID);
  if (addProxyPreferences) {
    std::string user;
    std::string password;
    context().getProxyCrendentials(user, password);
    payload.add(XmlBuilder("preferences").add("proxyuser", user).add("proxypassword", password));
  }
  out = payload.pretty();
}

std::string CorvaneClient::simplePayload(int msgType, const std::string& message, const std::string& status) {
  std::string payload;
  getSimpleXmlData(msgType, message, status, false, "", payload);
  return payload;
}

void CorvaneClient::sendSimpleRequestToProcess(const std::string& message, const std::string& targetID) {
  broker().sendMessageToCmdCntr(message, simplePayload(eRequest, message), targetID, "", "");
}

void CorvaneClient::sendSimpleRequestMessageToProcess(const std::string& message, const std::string& targetID) {
  broker().sendMessageToCmdCntr(message, simplePayload(eMessage, message), targetID, "", "");
}

void CorvaneClient::sendSimpleRequestMessage(const std::string& message) {
  broker().sendMessageToTidewell(message, simplePayload(eRequest, message));
}

void CorvaneClient::sendSimpleMessage(const std::string& message, const std::string& status, bool broadcast) {
  const std::string payload = simplePayload(eMessage, message, status);
  if (broadcast) {
    broker().sendBroadcastMessage(message, payload);
  } else {
    broker().sendMessageToTidewell(message, payload);
  }
}

void CorvaneClient::ping(const std::string& appID, const std::string& pingMessage) {
  sendSimpleRequestMessageToProcess(pingMessage, appID);
}

void CorvaneClient::sendMessageToZolm(const std::string& message, const std::string& payload) {
  // The engine's target instance stays empty: this form of the send fills in none.
  MessageObject request;
  request.targetID = "CaddoEngine";
  request.targetVersion = "1.0";
  request.message = message;
  request.xmlData = payload;
  context().getExternalGateway()->sendAsyncMessageToApplet(request);
}

void CorvaneClient::startedUp() {
  sendSimpleMessage("any.moriv.app.StartedUp", kSuccess, true);
}
void CorvaneClient::launched() {
  sendSimpleMessage("any.moriv.app.Launched", kSuccess, true);
}
void CorvaneClient::shuttingDown() {
  sendSimpleMessage("any.tessel.app.ShuttingDown", kSuccess, true);
}

void CorvaneClient::signedIn(const std::string& name, const std::string& email, const std::string& userID,
                             const std::string& accessToken, const std::string& profile, const std::string& proxyUser,
                             const std::string& proxyPassword) {
  const std::string message = "any.moriv.app.SignedIn";
  XmlBuilder payload("message");
  payload.add("status", kSuccess).add("type", message).add("requestid", newRequestID());
  addAccount(payload, name, email, userID, accessToken, profile)
      .add(XmlBuilder("preferences").add("proxyuser", proxyUser).add("proxypassword", proxyPassword));
  broker().sendBroadcastMessage(message, payload.pretty(), kNoHostLog);
}

void CorvaneClient::signedOut() {
  sendUserRequest("sync.in.request.auth.revoke");
}

void CorvaneClient::updateUserProfile(const std::string& name, const std::string& email, const std::string& userID,
                                      const std::string& accessToken, const std::string& profile) {
  const std::string message = "sync.in.request.auth.update";
  XmlBuilder payload("message");
  payload.add("type", message).add("requestid", newRequestID());
  addAccount(payload, name, email, userID, accessToken, profile);
  broker().sendMessageToTidewell(message, payload.pretty(), kNoHostLog);
}

void CorvaneClient::invalidateUserProfile() {
  sendUserRequest("sync.in.request.auth.invalidate");
}

void CorvaneClient::proxyCrendentialsUpdated() {
  std::string broadcast;
  getSimpleXmlData(eMessage, kProxySettingsChange, kSuccess, true, "", broadcast);
  broker().sendBroadcastMessage(kProxySettingsChange, broadcast, kNoHostLog);

  const std::string update = "sync.in.notify.proxy.update";
  std::string user;
  std::string password;
  context().getProxyCrendentials(user, password);
  broker().sendMessageToTidewell(update,
                                 XmlBuilder("message")
                                     .add("type", update)
                                     .add("requestid", newRequestID())
                                     .add("proxyuser", user)
                                     .add("proxypassword", password)
                                     .pretty(),
                                 kNoHostLog);
}

void CorvaneClient::proxyInputCancelled(const std::string& initiatorXml) {
  std::string payload;
  getSimpleXmlData(eMessage, kProxySettingsChange, "cancelled", false, initiatorRequestID(initiatorXml), payload);
  broker().sendBroadcastMessage(kProxySettingsChange, payload);
}

void CorvaneClient::proxyPromptReceivedConfirmation(const std::string& initiatorXml) {
  std::string payload;
  getSimpleXmlData(eResponse, kPromptProxySettingsRequest, kSuccess, false, initiatorRequestID(initiatorXml), payload);
  broker().sendMessageToTidewell(kPromptProxySettingsRequest, payload);
}

void CorvaneClient::terminateApplicationWithId(const std::string& targetID, const std::string& processName,
                                               const std::string& quitRequest, int waitCount) {
  sendSimpleRequestToProcess(quitRequest, targetID);
  context().waitForQuitAckAndQuittingProcess(processName, quitRequest, waitCount);
}

void CorvaneClient::sendSelfUpdatedNotificationToZolm(bool autoUpdate) {
  const std::string productInfoURL = context().sendSyncMessageToContainerUI(
      "GetLocalizedString", "<localize><key>$$$/TESSEL/goStarloomApp</key></localize>", false);
  const std::string product = XmlBuilder("product")
                                  .add("productName", "Starloom")
                                  .add("isSelfUpdate", "true")
                                  .add("isAutoUpdate", autoUpdate ? "true" : "false")
                                  .add(XmlBuilder("iconInfo").attribute("iconId", "TESSEL"))
                                  .add("ProdInfoURL", productInfoURL)
                                  .pretty();
  const std::string notification = XmlBuilder("ZolmMessage")
                                       .attribute("action", "PostNotification")
                                       .add(XmlBuilder("notification")
                                                .add("type", "APPS_NOTIFICATIONS")
                                                .add("sub-type", "UPDATE_INSTALL_NOTIFICATIONS")
                                                .add("source-context", "ZETCONTAINER")
                                                .add("payload", product))
                                       .pretty();
  context().getExternalGateway()->sendAsyncMessageToApplet("tessel.notifications", notification, "PellamClient_CoreExt",
                                                           "1.0", "");
}
