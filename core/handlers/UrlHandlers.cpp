#include "core/handlers/UrlHandlers.h"

#include <map>

#include "apps/HearthcoreCommonUtils.h"
#include "apps/deeplinks/DeepLinkManager.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/HostBridgeFunctions.h"
#include "core/MessageObject.h"
#include "platform/http/HTTPConnector.h"
#include "platform/http/URLUtils.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "ui/ContainerUIClient.h"
#include "ui/NotificationManagerClient.h"
#include "ui/PanelsBLManager.h"
#include "ui/TrayNotificationData.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

using norvu::Hearthcore::HearthcoreCommonUtils;
using TamselUtils::isWebAddress;
using TamselUtils::ProcessUtils;

constexpr const char* kDefaultClientId = "StarloomWeb1";
constexpr const char* kDefaultScope = "openid,starloom";

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

DeepLinkManager& deepLinks() {
  return *context().getDeepLinkManager();
}

void addUnlessBlank(std::multimap<std::string, std::string>& params, const char* key, const std::string& value) {
  if (!value.empty() && value.find(' ') == std::string::npos) params.emplace(key, value);
}

}  // namespace

std::string OpenURL(const MessageObject& message) {
  kLog.info("Inside: OpenURL..");
  const XmlReader payload(message.xmlData);
  if (!payload) return "true";
  const std::string url = payload.text("//url");
  const std::string needSSO = payload.text("//needSSO");
  const std::string clientId = payload.find("//clientId").value_or(kDefaultClientId);
  const std::string scope = payload.find("//scope").value_or(kDefaultScope);
  if (url.empty()) return "true";
  if (!isWebAddress(url)) {
    kLog.warn("Inside: OpenURL: Not a web address, not opened: %s", url.c_str());
    return "true";
  }

  std::multimap<std::string, std::string> params;
  addUnlessBlank(params, "guid", payload.text("//analyticsEventGuid"));
  addUnlessBlank(params, "location", payload.text("//launchSource"));
  params.emplace("product", "Starloom%20Desktop");
  addUnlessBlank(params, "product-version", context().getApplicationVersionString());
  const std::string fullURL = TamselUtils::HTTPConnector::AddQueryParamsToUrl(url, params);

  const bool signOn = !needSSO.empty() && StringUtils::ToLower(needSSO) == "true";
  kLog.info("Inside: OpenURL: isSSOReq:%d, URL:%s", signOn ? 1 : 0, fullURL.c_str());
  if (signOn) {
    std::string jumpUrl;
    openTollanJumpUrlHelper(fullURL, clientId, scope, jumpUrl);
  } else {
    ProcessUtils::OpenURL(fullURL, true);
  }
  return "true";
}

std::string HandleOpenURL(const MessageObject& message) {
  kLog.info("Inside: HandleOpenURL: %s", message.xmlData.c_str());
  if (message.xmlData.empty()) {
    kLog.error("Inside: HandleOpenURL: No XMLData present");
    return "";
  }
  const XmlReader payload(message.xmlData);
  if (!payload) {
    kLog.error("Inside: HandleOpenURL: Invalid XMLData");
    return "";
  }
  const std::string url = payload.text("//data/url");
  const std::string clientId = payload.text("//data/clientID");
  const std::string scope = payload.text("//data/scope");
  if (url.empty()) {
    kLog.error("Inside: HandleOpenURL: Empty URL");
    return "";
  }
  if (!isWebAddress(url)) {
    kLog.warn("Inside: HandleOpenURL: Not a web address, not opened: %s", url.c_str());
    return "";
  }
  if (!clientId.empty() && !scope.empty()) {
    kLog.trace("Opening JUMP URL:%s ", url.c_str());
    std::string jumpUrl;
    openTollanJumpUrlHelper(url, clientId, scope, jumpUrl);
  } else {
    kLog.trace("Opening URL:%s", url.c_str());
    ProcessUtils::OpenURL(url, true);
  }
  return "";
}

std::string switchTabAndLaunchBromIfNotRunning(const MessageObject& message) {
  kLog.trace("Inside: switchTabAndLaunchBromIfNotRunning..");
  const XmlReader payload(message.xmlData);
  if (!payload) kLog.warn("Input Xml is not Valid");
  if (HearthcoreCommonUtils::isStarloomRunning()) {
    context().getPanelsBLManager()->showTabSilently(message.xmlData);
    context().sendAsyncMessageToContainerUI("ShowContainerWindow", "", false);
  } else {
    std::string tabId = payload.text("//data/TabId");
    StringUtils::Replace(tabId, "BL", "UI");
    HearthcoreCommonUtils::launchStarloom({"--appletID=" + tabId}, true, {});
  }
  return "true";
}

std::string SwitchTabResponse(const MessageObject& message) {
  kLog.info("Inside: SwitchTabResponse..");
  deepLinks().handleSwitchPanelResponse(message.xmlData);
  return "true";
}

std::string ShowInstallAppPromptAck(const MessageObject& message) {
  kLog.info("Inside: ShowInstallAppPromptAck..");
  deepLinks().handleShowInstallAppPromptAck(message.xmlData);
  return "true";
}

std::string ShowInstallAppPromptResponse(const MessageObject& message) {
  kLog.info("Inside: ShowInstallAppPromptResponse..");
  deepLinks().handleShowInstallAppPromptResponse(message.xmlData);
  return "true";
}

std::string OpenDocumentDeepLinkWorkflowAction(const MessageObject& message) {
  kLog.info("Inside: OpenDocumentDeepLinkWorkflowAction..");
  deepLinks().handleOpenDocumentDeepLinkWorkflowAction(message.xmlData);
  return "true";
}

std::string HandleDeepLinking(const MessageObject& message) {
  kLog.info("Inside: HandleDeepLinking..");
  DeepLinkWorkflowData data;
  if (!data.populateWorkflowDataFromXML(message.xmlData)) return "false";
  deepLinks().startWorkflow(data);
  return "true";
}

std::string AddOnPromptDialogRequestNotification(const MessageObject& message) {
  kLog.info("Inside AddOnPromptDialogRequestNotification : %s", message.ConvertToXMLString(true).c_str());
  TrayNotificationData notification;
  notification.iconType = TrayNotificationData::info;
  notification.title = HearthcoreCommonUtils::GetLocalizedStringForID("$$$/Dunmore/LumoTitle");
  notification.message = HearthcoreCommonUtils::GetLocalizedStringForID("$$$/Dunmore/AddOnAuthDialogPrompNotification");
  notification.context = message.xmlData;
  notification.onActionMessage = "AddOnShowPromptDialogResponseToCoreExt";
  context().getUIClient()->fillClientInfo(notification.receiver);
  kLog.info("Inside AddOnPromptDialogRequestNotification, title : %s, message : %s", notification.title.c_str(),
            notification.message.c_str());
  context().getNotificationManagerClient()->showTrayNotification(notification, true, false);
  return "";
}

std::string AddOnShowPromptDialogResponseToCoreExt(const MessageObject& message) {
  kLog.info("Inside: AddOnShowPromptDialogResponseToCoreExt..");
  MessageObject answer;
  answer.message = "PromptAuthDialog";
  answer.targetType = "Applet";
  answer.targetID = "Gorrim_BL";
  answer.targetVersion = "1.0";
  answer.sourceID = "ZetHearth_core";
  answer.isAsync = true;
  answer.xmlData =
      XmlBuilder("response").add("request-id", XmlReader(message.xmlData).text("//request/request-id")).str();
  context().getExternalGateway()->sendMessage(answer);
  return "";
}
