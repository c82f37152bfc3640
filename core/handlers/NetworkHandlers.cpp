#include "core/handlers/NetworkHandlers.h"

#include <array>
#include <optional>
#include <utility>

#include "apps/HearthcoreCommonUtils.h"
#include "commandcentre/CorvaneClient.h"
#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "core/PrefsManagerWrapper.h"
#include "core/handlers/ServiceDataHandlers.h"
#include "platform/logging/Log.h"
#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/AnalyicsClient.h"
#include "signin/SignInStateMachine.h"
#include "ui/AlertData.h"
#include "ui/ErrorDialogHandler.h"
#include "ui/ErrorDialogManager.h"
#include "ui/JSManager.h"
#include "ui/ProxyCredentials.h"
#include "ui/panels/PanelBL.h"
#include "ui/panels/PanelsBLManager.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

constexpr const char* kBrokerId = "CmdCntr_CoreExt";

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

// The dialog's three answers, each with the warning for its absence.
constexpr std::array<std::pair<const char*, const char*>, 3> kCredentialFields{{
    {"//proxy-preferences/proxy-user", "ProxyDataBroadcast: proxy-user is missing"},
    {"//proxy-preferences/proxy-password", "ProxyDataBroadcast: proxy-password is missing"},
    {"//proxy-preferences/fSaveProxyCredentials", "ProxyDataBroadcast: fSaveProxyCredentials is missing"},
}};

// Hands complete credentials to the context and to sign-in, which keeps them with the identity extension. False when
// the payload lacks one of the three.
bool storeProxyCredentials(const XmlReader& payload) {
  std::array<std::string, 3> values;
  for (std::size_t i = 0; i < kCredentialFields.size(); ++i) {
    const auto value = payload.find(kCredentialFields[i].first);
    if (!value) {
      kLog.warn("%s", kCredentialFields[i].second);
      return false;
    }
    values[i] = *value;
  }
  const auto& [user, password, save] = values;
  ApplicationContext& app = context();
  app.setProxyCrendentials(user, password);
  app.m_proxyCredentialsAvailable = true;
  app.getSignInStateMachineObj()->storeProxyCredentials(user, password, save == "true");
  return true;
}

}  // namespace

std::string ShowProxyDialog(const MessageObject& message) {
  kLog.info("Inside: ShowProxyDialog");
  using norvu::Hearthcore::HearthcoreCommonUtils;
  if (!HearthcoreCommonUtils::isStarloomRunning()) HearthcoreCommonUtils::launchStarloom({}, true, {});
  const std::string initiator = XmlBuilder("initiatorContext")
                                    .add("sourceID", message.sourceID)
                                    .add("sourceInstanceID", message.sourceInstanceID)
                                    .add("sourceVersion", message.sourceVersion)
                                    .str();
  ApplicationContext& app = context();
  app.getPanelsBLManager()->broadCastMessageToPanels("ShowingProxyDialog", "", false);
  app.sendMessageToJSContainerUI("ShowProxyDialog", initiator, false, true);
  return "true";
}

std::string ProxyDataBroadcast(const MessageObject& message) {
  kLog.info("Inside: ProxyDataBroadcast");
  ApplicationContext& app = context();
  const XmlReader payload(message.xmlData);
  if (!payload) kLog.warn("ProxyDataBroadcast: the payload is not XML");
  if (!storeProxyCredentials(payload)) kLog.warn("ProxyDataBroadcast: storing the proxy data failed");
  // Text that is not the dialog's answer changes no credentials anywhere; sign-in and the refetch still go on.
  if (payload) {
    const std::string user = payload.text("//proxy-preferences/proxy-user");
    const std::string password = payload.text("//proxy-preferences/proxy-password");
    app.setProxyCrendentials(user, password);
    AnalyicsClient(&app).updateProxyCredentials("proxyCredentialsUpdated", message.xmlData);
    app.getJSManager()->onProxyUpdateEvent(user, password);
    app.getCorvaneClient()->proxyCrendentialsUpdated();
    // The payload holds the password: the host is asked not to log any of these messages.
    app.getPanelsBLManager()->broadCastMessageToAllComponents("proxyCredentialsUpdated", message.xmlData, true, false);
  }
  app.getSignInStateMachineObj()->handleUIEvents(SignInStateMachine::UI_EVENT_PROXY_CREDENTIALS, "");
  // A user-context fetch that met the proxy's demand goes again, once, with these credentials.
  if (app.m_refetchUserContextAfterProxy.exchange(false)) {
    kLog.info("Inside: ProxyDataBroadcast. Refetching Dovan data");
    handleUserContextData();
  }
  return "true";
}

std::string ProxyScrimHiddenBroadcast(const MessageObject& /*message*/) {
  kLog.info("Inside: ProxyScrimHiddenBroadcast");
  context().getSelfUpdateStateMachineObj()->onProxyCredentialUpdate();
  return "true";
}

std::string ProxyInputCancelled(const MessageObject& message) {
  kLog.info("Inside: ProxyInputCancelled");
  const std::optional<std::string> found = XmlReader(message.xmlData).find("//initiatorContext/sourceID");
  if (!found) kLog.warn("Failed in parsing xmldata in PoxyInputCancelled");
  const std::string initiator = found.value_or("");
  if (initiator == kBrokerId) {
    context().getCorvaneClient()->proxyInputCancelled(message.xmlData);
  } else {
    context().getPanelsBLManager()->sendMessageToPanel("proxyInputCancelled", initiator, "", true);
  }
  return "true";
}

std::string GetProxyCredentials(const MessageObject& /*message*/) {
  kLog.info("Inside: GetProxyCredentials");
  ProxyCredentials credentials;
  context().getProxyCrendentials(credentials.userName, credentials.password);
  return credentials.userName.empty() ? "" : buildProxyCredentialsXml(credentials);
}

std::string GetNetworkPreferences(const MessageObject& /*message*/) {
  kLog.info("Inside: GetNetworkPreferences");
  return context().getPanelsBLManager()->getNetworkPreferences();
}

std::string SaveNetworkPrefs(const MessageObject& /*message*/) {
  kLog.info("Inside: SaveNetworkPrefs");
  return "";
}

std::string GetConfigParams(const MessageObject& message) {
  kLog.info("Inside: GetConfigParams");
  const XmlReader request(message.xmlData);
  if (!request) return "";
  return context().getPrefsManager()->getNamespaceProperty(request.text("/request/namespace"),
                                                           request.text("/request/key"), "");
}

std::string GetApplicationVersion(const MessageObject& /*message*/) {
  kLog.info("Inside: GetApplicationVersion");
  return context().getApplicationVersionString();
}

std::string IsOfflineMode(const MessageObject& /*message*/) {
  kLog.info("Inside: IsOfflineMode");
  return trueOrFalse(context().getErrorDialogManager()->orangeBarShown);
}

std::string ShowNoNetworkScrim(const MessageObject& message) {
  const XmlReader request(message.xmlData);
  const std::string id = request.text("//ClientInfo/id");
  const std::string version = request.text("//ClientInfo/version");
  const std::string action = request.text("//ClientInfo/onActionMessage");
  kLog.info("ShowNoNetworkScrim: id: %s, version: %s, onActionMessage: %s", id.c_str(), version.c_str(),
            action.c_str());
  AlertData alert;
  alert.visibilityState = AlertData::no_network;
  alert.showIcon = true;
  alert.iconType = AlertData::warn;
  alert.isModal = true;
  alert.onActionMessage = action;
  alert.ActionReceiverClientInfo.id = id;
  alert.ActionReceiverClientInfo.version = version;
  context().getErrorDialogHandler()->showAlertDialog(alert);
  return "true";
}

std::string ShowingCorruptionDialog(const MessageObject& /*message*/) {
  kLog.info("Inside: ShowingCorruptionDialog");
  context().getPanelsBLManager()->cleanUp();
  return "";
}
