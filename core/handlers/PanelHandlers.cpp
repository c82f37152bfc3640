#include "core/handlers/PanelHandlers.h"

#include <map>
#include <vector>

#include "apps/HearthcoreCommonUtils.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageHandler.h"
#include "core/MessageObject.h"
#include "core/PrefsManagerWrapper.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "signin/AvatarManager.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "ui/JSManager.h"
#include "ui/panels/PanelsBLManager.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr const char* kElevationApplet = "ElevationManager_CoreExt";

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}
PanelsBLManager& panels() {
  return *context().getPanelsBLManager();
}

void warnUnlessXml(const std::string& payload) {
  if (!XmlReader(payload)) kLog.warn("Input Xml is not Valid");
}

/// Sets the menu-list flag again on every way out of the handler.
struct MenuListTurn {
  ~MenuListTurn() { context().m_panelMenuListIdle = true; }
};

}  // namespace

std::string GetPanelMenuList(const MessageObject& /*message*/) {
  kLog.trace("GetPanelMenuList");
  if (!context().m_panelMenuListIdle.exchange(false)) {
    kLog.trace("GetPanelMenuList: Already in progress. Ignoring Request.");
    return "";
  }
  const MenuListTurn turn;
  XmlBuilder lists("PanelMenuLists");
  if (SelfUpdateStateMachine::getInstance()->getCurrentSelfUpdateState() != 0) return "<PanelMenuLists/>";
  for (const std::string& menu : panels().GetMenuListFromAllPanels()) {
    if (const XmlReader document(menu); !menu.empty() && document)
      lists.add(XmlBuilder("PanelMenus").addXml(document.xml()));
  }
  return lists.pretty();
}

std::string ShowTab(const MessageObject& message) {
  kLog.info("Inside ShowTab");
  warnUnlessXml(message.xmlData);
  panels().showTab(message.xmlData);
  return "true";
}

std::string ShowTabSilently(const MessageObject& message) {
  kLog.info("Inside ShowTabSilently");
  warnUnlessXml(message.xmlData);
  panels().showTabSilently(message.xmlData);
  return "true";
}

std::string BroadCastMessageToAllPanels(const MessageObject& message) {
  kLog.info("Inside BroadCastMessageToAllPanels");
  const XmlReader payload(message.xmlData);
  if (!payload) {
    kLog.warn("Unable to parser input xml!!");
    return "false";
  }
  const auto name = payload.find("//xmlData/message");
  if (!name) {
    kLog.warn("Message Name is missing in the input xml!!");
    return "false";
  }
  MessageObject inner;
  inner.message = *name;
  inner.xmlData = payload.text("//xmlData/payload");
  kLog.trace("handle ~> %s", inner.message.c_str());
  // The library's own handler, when it has one, runs before the message reaches anyone else.
  context().getMessageHandler()->handle(inner);
  panels().broadCastMessageToAllComponents(inner.message, inner.xmlData, false);
  return "true";
}

std::string FreezePanels(const MessageObject& /*message*/) {
  kLog.info("Inside FreezePanels");
  panels().freezePanels();
  return "true";
}

std::string OrrinVisibilityChange(const MessageObject& message) {
  kLog.info("Inside OrrinVisibilityChange");
  panels().broadCastMessageToPanels("OrrinVisibilityChange", message.xmlData, false);
  return "true";
}

std::string ShowContainerWindow(const MessageObject& message) {
  kLog.info("Inside: ShowContainerWindow:%s", message.xmlData.c_str());
  using norvu::Hearthcore::HearthcoreCommonUtils;
  if (!HearthcoreCommonUtils::isStarloomRunning()) {
    std::vector<std::string> skipped;
    if (const XmlReader payload(message.xmlData); payload) {
      for (const auto& [name, text] : payload.node("//skipArgs").childTexts())
        skipped.push_back("--" + name + "=" + text);
    }
    HearthcoreCommonUtils::launchStarloom({}, true, skipped);
  }
  context().sendAsyncMessageToContainerUI("ShowContainerWindow", "", false);
  return "true";
}

std::string GetWindowState(const MessageObject& /*message*/) {
  kLog.info("Inside GetWindowState");
  return context().sendSyncMessageToContainerUI("GetWindowState", "", false);
}

std::string IsWindowVisible(const MessageObject& /*message*/) {
  kLog.info("Inside IsWindowVisible");
  return context().sendSyncMessageToContainerUI("IsYarrowVisible", "", false);
}

std::string IsOrrinVisible(const MessageObject& /*message*/) {
  kLog.info("Inside IsOrrinVisible");
  return context().sendSyncMessageToContainerUI("IsOrrinVisible", "", false);
}

std::string BrowserLoadEvent(const MessageObject& message) {
  kLog.info("Inside: %s", message.message.c_str());
  context().getJSManager()->onBrowserMessage(message);
  return "true";
}

std::string BrowserLoadError(const MessageObject& message) {
  kLog.warn("Inside: %s", message.message.c_str());
  context().getJSManager()->onBrowserMessage(message);
  return "true";
}

std::string GetUserProfileXml(const MessageObject& /*message*/) {
  kLog.info("Inside GetUserProfileXml");
  ApplicationContext& ctx = context();
  if (ctx.m_forceQuit) {
    kLog.warn("GetUserProfileXml: Application Quitting.. So returning Empty String");
    return "";
  }
  if (ctx.getUserProfile()->getAccessToken().empty()) {
    kLog.warn("GetUserProfileXml: No access token present. User not signed in.");
    return "";
  }
  if (!ctx.isAccessTokenValid()) {
    kLog.warn("GetUserProfileXml: Current User Access-Token is invalid. Ignoring the request");
    ctx.getSignInStateMachineObj()->handleClientRequests(SignInStateMachine::AUTHORISE_USER_WORKFLOW);
    return "";
  }
  // The document holds the access token: it goes only to the asker.
  const std::map<std::string, std::string> extra{{"LastAcceptedEULALocale", ctx.m_locale.get()}};
  std::string xml;
  return ctx.getUserProfile()->getProfileData(xml, &extra) ? xml : "";
}

std::string ShowUserProfilePic(const MessageObject& /*message*/) {
  kLog.info("Inside ShowUserProfilePic");
  ApplicationContext& ctx = context();
  if (ctx.m_avatarFeatureEnabled) {
    AvatarManager& avatar = *ctx.getAvatarManagerObj();
    avatar.fetchUserProfileData();
    ctx.sendMessageToJSContainerUI("ShowUserProfilePic", avatar.getUserProfileData(), false, false);
  }
  return "true";
}

std::string ClearPrefCache(const MessageObject& message) {
  kLog.info("ClearPrefCache of BL %s", message.xmlData.c_str());
  const bool global = StringUtils::NativeStringToInt(XmlReader(message.xmlData).text("/message/global")) != 0;
  ApplicationContext& ctx = context();
  ExternalGateway* gateway = ctx.getExternalGateway();
  PrefsManagerClientInfo info{gateway->getAppletID(),
                              gateway->getAppletVersion(),
                              gateway->getAppletInstanceID(),
                              "ZetPrefs_CoreExt",
                              "1.0",
                              "com.norvu.orrin",
                              false};
  PrefsManagerWrapper(gateway, info).clearPrefCache(global);
  ctx.getPrefsManagerNonEncrypted()->clearPrefCache(global);
  return "true";
}

std::string showForcefulPrompt(const MessageObject& message) {
  kLog.info("Inside showForcefulPrompt");
  if (message.sourceID.empty()) {
    kLog.info("Cannot process  message   SourceID is empty ");
    return "";
  }
  std::string pluginID;
  if (const XmlReader payload(message.xmlData); payload) {
    const auto found = payload.find("//pluginID");
    if (!found) {
      kLog.info("Cannot process  message  PluginID is empty ");
      return "";
    }
    pluginID = *found;
  }
  const std::string request = XmlBuilder("message")
                                  .add("shouldShowPrompt", "true")
                                  .add("overrideSelfService", "false")
                                  .add("useExistingElevation", "false")
                                  .add("clientID", "ZetHearth_core")
                                  .str();
  ExternalGateway* gateway = context().getExternalGateway();
  std::string reply = gateway->sendSyncMessageToApplet(kElevationApplet, "1.0", "LaunchStarloomHelper", request, "");
  kLog.info("returnStatus is %s", reply.c_str());
  std::string status;
  if (const XmlReader answer(reply); answer) {
    if (const auto result = answer.find("/output/result")) {
      status = *result;
    } else {
      kLog.info("result is empty defaulting to empty ");
    }
  }
  kLog.info("returnStatus parsed is %s", status.c_str());
  kLog.info("pluginID  value %s", pluginID.c_str());

  MessageObject callback;
  callback.targetType = "Applet";
  callback.targetID = message.sourceID;
  callback.targetVersion = message.sourceVersion;
  callback.message = "showForcefulPromptCallBack";
  callback.sourceID = gateway->getAppletID();
  callback.sourceVersion = gateway->getAppletVersion();
  callback.sourceInstanceID = gateway->getAppletInstanceID();
  callback.isAsync = true;
  // Both values come from outside, so they are escaped; the layout stays the compact one the panels read.
  callback.xmlData = XmlBuilder("responseParams").add("pluginID", pluginID).add("responseStatus", status).str();
  kLog.info("xmldata sent is %s ", callback.xmlData.c_str());
  gateway->sendMessage(callback);
  return reply;
}
