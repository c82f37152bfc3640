#include "core/HostBridgeFunctions.h"

#include <map>
#include <optional>
#include <set>

#include "commandcentre/CorvaneClient.h"
#include "commandcentre/TollanJumpUrl.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/AnalyicsClient.h"
#include "services/CaddoRequestHelper.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};

/// Self-update states below this one are idle or still checking.

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

}  // namespace

bool isAppletHidden(const std::string& appletName) {
  if (appletName.empty()) return false;
  const std::string panel = StringUtils::ToLower(appletName.substr(0, appletName.find('_')));
  return context().m_hiddenPanels.with([&](const std::set<std::string>& hidden) { return hidden.contains(panel); });
}

std::vector<std::string> splitString(const std::string& text, const std::string& delimiters) {
  if (delimiters.empty()) return {text};
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at = text.find_first_of(delimiters); at != std::string::npos;
       at = text.find_first_of(delimiters, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

int CompareNumericalVersion(const std::string& a, const std::string& b) {
  return StringUtils::CompareNumericalVersionStrings(a, b);
}

bool isSelfUpdateEnabled(const bool& sendAnalytics) {
  kLog.trace("Inside isSelfUpdateEnabled");
  SelfUpdateStateMachine* selfUpdate = context().getSelfUpdateStateMachineObj();
  if (selfUpdate->getCurrentSelfUpdateState() < SU_UPDATE_AVAILABLE_STATE) selfUpdate->readPrefAndUpdateService();
  const auto setting = context().m_adminDisabledFeatures.with([](const std::map<std::string, std::string>& features) {
    const auto found = features.find("selfupdate");
    return found == features.end() ? std::optional<std::string>() : found->second;
  });
  if (!setting || StringUtils::ToLower(*setting) == "true") return true;
  if (sendAnalytics) {
    context().sendAnalytics(AnalyicsClient::TESSEL_SELF_UPDATE_DISABLED, {{"reasonCode", "SERVICE_CONFIG"}},
                            AnalyicsClient::NULL_SUB_CODE);
    selfUpdate->sendSelfUpdateDisabledAnalytics(SU_ERROR_SERVICE_CONFIG, -1, {});
  }
  return false;
}

void createShowTabRequestXml(std::string& xml, const std::string& tabId, const std::string& tabVersion) {
  xml = XmlBuilder("data").add("TabId", tabId).add("TabVersion", tabVersion).pretty();
}

void sendRegisterMessageRequestToZolm(const std::string& type, const std::string& subtype,
                                      const std::string& deliveryName) {
  std::string request;
  CaddoRequestHelper::createRegisterUnregisterObserversRequest(request, {{type, subtype}}, deliveryName);
  context().getCorvaneClient()->sendMessageToZolm("RegisterObservers", request);
}

void sendAnalyticsForChangeInUpToDateCheckState(std::string& userSelected, std::string& actualResolved) {
  const AnalyicsClient::Attributes attributes{{"User_Selected_State", userSelected},
                                              {"Actual_Resolved_State", actualResolved}};
  AnalyicsClient(&context())
      .trackEvent("TESSEL_AUTO_UPDATE_PREFERENCE_CHANGE", {}, &attributes, "", AnalyicsClient::NULL_SUB_CODE, false);
}

void sendClearPrefCacheToUI(std::string& /*unused*/) {
  context().sendSyncMessageToContainerUI("ClearPrefCache", XmlBuilder("message").add("global", "true").pretty(), false);
}

std::string openTollanJumpUrlHelper(const std::string& url, const std::string& clientId, const std::string& scope,
                                    std::string& jumpUrl) {
  return OpenTollanJumpUrlEx(makeJumpUrlRequest(url, clientId, scope), jumpUrl);
}

std::string LaunchTollanJumpURL(const std::string& url, const std::string& clientId, const std::string& scope) {
  std::string jumpUrl;
  return openTollanJumpUrlHelper(url, clientId, scope, jumpUrl);
}

bool IsConnectedToInternet() {
  MessageObject request;
  request.message = "IsOnline";
  request.xmlData = "<valid/>";
  request.isAsync = false;
  return context().getExternalGateway()->sendMessageToCore(request) == "true";
}
