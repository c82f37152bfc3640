#include "core/handlers/SignInHandlers.h"

#include <array>
#include <utility>

#include "commandcentre/TollanJumpUrl.h"
#include "core/ApplicationContext.h"
#include "core/HostBridgeFunctions.h"
#include "core/MessageObject.h"
#include "core/workflows/StartupWorkflow.h"
#include "platform/locale/LocalizationUtils.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "services/LumoDetectVantleProxyServerImpl.h"
#include "services/LumoDetectVantleV2ProxyServerImpl.h"
#include "services/VantleClientManager.h"
#include "signin/SignInStateMachine.h"
#include "signin/TollanEnv.h"
#include "ui/JSManager.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

using Machine = SignInStateMachine;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

Machine& machine() {
  return *context().getSignInStateMachineObj();
}

std::string currentEnvironment() {
  return context().m_identityEnvironment.get();
}

// What the sign-in page may answer, in the order it is looked for; the first present one counts.
constexpr std::array<std::pair<const char*, const char*>, 3> kSignInResults{{
    {"DeviceToken", "//SignInWorkflowResposnse/DeviceToken"},
    {"AuthCode", "//SignInWorkflowResposnse/AuthCode"},
    {"AccessToken", "//SignInWorkflowResposnse/AccessToken"},
}};

}  // namespace

std::string RefreshUserProfile(const MessageObject& message) {
  kLog.info("Inside: RefreshUserProfile..");
  const XmlReader payload(message.xmlData);
  if (payload && StringUtils::ToLower(payload.text("//type")) == "explicit") {
    machine().handleClientRequests(Machine::AUTHORISE_USER_WORKFLOW);
    return "true";
  }
  // PENDING: CorvaneClient::onAuthFailed(message), which applies the sender's back-off before it asks sign-in for a
  // token; the command-centre client is not built yet.
  kLog.info("RefreshUserProfile: a failed-authentication notice from %s", message.sourceID.c_str());
  return "true";
}

std::string LaunchTollanJumpURL(const MessageObject& message) {
  kLog.info("Inside: LaunchTollanJumpURL");
  std::string jumpUrl;
  return openTollanJumpUrlHelper(message.xmlData, "StarloomWeb1", "openid,starloom", jumpUrl);
}

std::string OpenTollanJumpURL(const MessageObject& message) {
  kLog.info("Inside: OpenTollanJumpURL");
  std::string jumpUrl;
  return OpenTollanJumpUrlEx(message.xmlData, jumpUrl);
}

std::string OnSwitchToTollanScreen(const MessageObject& message) {
  kLog.info("Inside: OnSwitchToTollanScreen");
  machine().handleSwitchToTollanScreen(message.message, message.xmlData);
  return "true";
}

std::string TollanNetworkErrorAlertRetry(const MessageObject& /*message*/) {
  kLog.info("Inside: TollanNetworkErrorAlertRetry");
  machine().handleUIEvents(Machine::UI_EVENT_RETRY, "");
  return "true";
}

std::string TollanErrorRetry(const MessageObject& /*message*/) {
  kLog.info("Inside: TollanErrorRetry");
  machine().handleUIEvents(Machine::UI_EVENT_RESTART, "");
  context().getJSManager()->onNetworkRetryEvent();
  return "true";
}

std::string TollanHttpErrorAlertRetry(const MessageObject& /*message*/) {
  kLog.info("Inside: TollanHttpErrorAlertRetry");
  machine().triggerManualRetry();
  return "true";
}

std::string TollanHttpErrorAlertRetryCancel(const MessageObject& message) {
  kLog.info("Inside: %s", message.message.c_str());
  if (context().m_quitting) return "";
  machine().changeState(Machine::SIGNING_OUT, Machine::SIGN_OUT_WORKFLOW, Machine::TOLLAN_ERROR_NONE);
  machine().setSignoutType(Machine::SIGN_OUT_IDENTITY_ERROR);
  machine().executeStateMachine();
  return "";
}

std::string SignOut(const MessageObject& /*message*/) {
  kLog.info("Inside: SignOut");
  ApplicationContext& app = context();
  if (app.m_quitting) {
    kLog.warn("Handling Quit so Ignoring Sign Out ... ");
    return "";
  }
  if (!app.m_signOutEnabled) {
    kLog.warn("Sign Out is not Enabled So Ignoring Sign Out ... ");
    return "";
  }
  app.m_explicitSignOut = true;
  app.getVantleClientManagerObj()->disconnect(VantleClientManager::NO_WORKFLOW);
  app.getLumoDetectVantleProxyServer()->endLumoDetectWorkflow(true);
  app.getLumoDetectVantleV2ProxyServer()->endLumoDetectWorkflow(true);
  machine().setSignoutType(Machine::SIGN_OUT_USER_CLICKED);
  machine().handleClientRequests(Machine::SIGN_OUT_WORKFLOW);
  app.sendSyncMessageToContainerUI("HidePreferencesView", "", true);
  return "";
}

std::string getTollanClientID(const MessageObject& /*message*/) {
  kLog.info("Inside: getTollanClientID");
  return TollanEnv::m_client_id.value(currentEnvironment());
}

std::string GetTollanEnv(const MessageObject& /*message*/) {
  kLog.info("Inside: GetTollanEnv");
  return getTollanEnvPreference();
}

std::string SignInWorkflowResponse(const MessageObject& message) {
  kLog.info("Inside: SignInWorkflowResponse");
  const XmlReader payload(message.xmlData);
  for (const auto& [type, query] : kSignInResults) {
    if (const auto value = payload.find(query)) {
      kLog.info("SignInWorkflowResponse: %s received", type);
      machine().handleSignInWorkflowResponse(type, *value);
      machine().setSigninType(Machine::SIGN_IN_BY_USER);
      return "true";
    }
  }
  kLog.error("SignInWorkflowResponse: the sign-in page reported an error");
  machine().handleSignInWorkflowResponse("WicketError", "");
  return "true";
}

std::string getPallotInstallerDetails(const MessageObject& /*message*/) {
  kLog.info("Inside: getPallotInstallerDetails");
  const std::string env = currentEnvironment();
  std::string locale;
  TamselUtils::LocalizationUtils::GetOSLocale(locale);
  return XmlBuilder("installerDetails")
      .add("pallotInstallerId", "TESSEL1")
      .add("pallotInstallerLocale", locale)
      .add("pallotInstallerVersion", "1.0")
      .add("pallotInstallerClientID", TollanEnv::m_client_id.value(env))
      .add("pallotInstallerClientSecret", TollanEnv::m_client_secret.value(env))
      .add("pallotInstallerClientScope", TollanEnv::m_scope.value(env))
      .pretty();
}
