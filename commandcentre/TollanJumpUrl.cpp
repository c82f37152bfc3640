#include "commandcentre/TollanJumpUrl.h"

#include <json/value.h>

#include "core/ApplicationContext.h"
#include "core/HostBridgeFunctions.h"
#include "os/Settings.h"
#include "platform/http/HTTPConnector.h"
#include "platform/http/URLUtils.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/SignInStateMachine.h"
#include "signin/TollanEnv.h"
#include "signin/UserProfileData.h"
#include "ui/AlertData.h"
#include "ui/ErrorDialogHandler.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr int kJumpTokenTimeoutSeconds = 30;
constexpr const char* kErrorHandlingEnabled = "TRUE";

// The fields of the XML form, in their order.
constexpr std::pair<const char*, std::string TollanJumpUrlData::*> kFields[] = {
    {"clientId", &TollanJumpUrlData::clientId},
    {"redirectURI", &TollanJumpUrlData::redirectURI},
    {"scope", &TollanJumpUrlData::scope},
    {"responseType", &TollanJumpUrlData::responseType},
    {"proxyUserName", &TollanJumpUrlData::proxyUserName},
    {"proxyPassword", &TollanJumpUrlData::proxyPassword},
    {"errorHandlingEnabled", &TollanJumpUrlData::errorHandlingEnabled},
};

/// The "jump" member of the identity service's answer; "" when there is none, or it is an object or an array.
std::string jumpMember(const Json::Value& reply) {
  const JsonView root(reply);
  if (!root.isObject()) return "";
  return StringUtils::UTF8ToNative(root.exactMember("jump").asString());
}

void showNoNetworkScrim() {
  AlertData alert;
  alert.visibilityState = AlertData::no_network;
  alert.showIcon = true;
  alert.iconType = AlertData::warn;
  alert.isModal = true;
  alert.onActionMessage = "NoInternetScrimClick";
  ApplicationContext::GetInstance()->getErrorDialogHandler()->showAlertDialog(alert);
}

}  // namespace

std::string buildJumpUrlDataXml(const TollanJumpUrlData& data) {
  XmlBuilder document("JumpUrlData");
  for (const auto& [name, field] : kFields) document.add(name, data.*field);
  return document.str();
}

void parseJumpUrlDataXml(const std::string& xml, TollanJumpUrlData& data) {
  data = {};
  const XmlReader document(xml);
  if (!document) return;
  for (const auto& [name, field] : kFields) data.*field = document.text(std::string("/JumpUrlData/") + name);
}

std::string makeJumpUrlRequest(const std::string& url, const std::string& clientId, const std::string& scope) {
  const auto settings = os::settings();
  TollanJumpUrlData data;
  data.redirectURI = url;
  data.clientId = clientId.empty() ? settings->webClientId : clientId;
  data.scope = scope.empty() ? settings->webScope : scope;
  data.responseType = "token";
  ApplicationContext::GetInstance()->getProxyCrendentials(data.proxyUserName, data.proxyPassword);
  return buildJumpUrlDataXml(data);
}

std::string GetTollanJumpURL(const std::string& xml) {
  kLog.info("Inside: GetTollanJumpURL..");
  TollanJumpUrlData data;
  parseJumpUrlDataXml(xml, data);

  ApplicationContext& context = *ApplicationContext::GetInstance();
  const std::string env = context.m_identityEnvironment.get();
  const std::string desktopClientId = TollanEnv::m_client_id.value(env);

  TamselUtils::HTTPRequest request;
  request.server = "https://" + TollanEnv::m_tollan_server.value(env) + TollanEnv::endpointJumpToken;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Tollan-ClientId", desktopClientId}};
  request.body =
      SignInStateMachine::constructTollanJumpURLBody(*context.getUserProfile(), env, data.clientId, data.redirectURI,
                                                     data.scope, data.responseType, context.m_locale.get());
  request.timeout = kJumpTokenTimeoutSeconds;

  kLog.trace("Calling Tollan for Jump URL");
  TamselUtils::HTTPConnector connector;
  connector.setLogger(nullptr);
  connector.setProxyCredentials(StringUtils::NativeToUTF8(data.proxyUserName),
                                StringUtils::NativeToUTF8(data.proxyPassword));
  std::string body;
  const int result = connector.sendHTTPRequest(request, nullptr, body);
  if (result != TamselUtils::HTTP_SUCCESS) {
    kLog.error("Calling Tollan for jump URL failed. HTTPConnectorResponse is : %d. Opening the base url", result);
    if (data.errorHandlingEnabled != kErrorHandlingEnabled) return data.redirectURI;
  }

  kLog.debug("Got response from Tollan Jump URL");
  Json::Value parsed;
  if (!parseJson(StringUtils::NativeToUTF8(body), parsed)) {
    kLog.error("Parsing json from Tollan jump URL failed.");
    return result == TamselUtils::HTTP_SUCCESS ? "-1" : std::to_string(result);
  }
  std::string jumpUrl = jumpMember(parsed);
  if (jumpUrl.empty()) {
    kLog.error("No URL in json from Tollan jump URL.");
    return "-1";
  }
  context.addTollanClientIDParamInUrl(jumpUrl);
  return jumpUrl;
}

std::string OpenTollanJumpUrlEx(const std::string& xml, std::string& jumpUrl) {
  kLog.info("Inside: OpenTollanJumpUrlEx..");
  if (!ApplicationContext::GetInstance()->isAccessTokenValid()) {
    kLog.warn("OpenTollanJumpURL: Current User Access-Token is invalid. Ignoring the request");
    return "-1";
  }
  if (!IsConnectedToInternet()) {
    showNoNetworkScrim();
    return "-1";
  }
  jumpUrl = GetTollanJumpURL(xml);
  if (StringUtils::NativeStringToInt(jumpUrl) != 0) return jumpUrl;
  // Anything that does not start with a number is meant as a URL: the jump URL, or the page it fell back to. Only a
  // web address is opened; the jump URL is a sign-in of its own, so the line leaves it out. A browser that cannot be
  // started opened nothing.
  if (!TamselUtils::isWebAddress(jumpUrl)) {
    kLog.warn("OpenTollanJumpUrlEx: Not a web address, not opened");
    return "-1";
  }
  return TamselUtils::ProcessUtils::OpenURL(jumpUrl, false) ? "0" : "-1";
}
