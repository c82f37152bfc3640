#include "core/handlers/ServiceDataHandlers.h"

#include <map>

#include "apps/HearthcoreCommonUtils.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/workflows/ComponentCalls.h"
#include "os/Clock.h"
#include "platform/files/OSUtils.h"
#include "platform/locale/LocalizationUtils.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlReader.h"
#include "services/UserContextDataHandler.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr std::int64_t kReleaseFeatureWaitMs = 6000;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

std::map<std::string, std::string> userContextParameters() {
  TamselUtils::OSUtils::OSVersion version;
  std::string osVersion;
  if (TamselUtils::OSUtils::GetCurrentOSVersion(version))
    TamselUtils::OSUtils::GetOSVersionStringFromOSVersion(version, osVersion);
  std::string locale;
  TamselUtils::LocalizationUtils::GetOSLocale(locale);
  return {{"appVersion", context().getApplicationVersionString()},
          {"platform", "osx10"},
          {"osVersion", osVersion},
          {"bromLocale", locale}};
}

}  // namespace

bool handleUserContextData() {
  ApplicationContext& app = context();
  app.m_lastContextFetchTime = static_cast<std::time_t>(os::Clock::unixSeconds());
  UserContextDataHandler handler;
  handler.init(userContextParameters());
  if (handler.fetchAndDispatchUserContextData()) return true;

  std::string type;
  std::string code;
  handler.getLastError(type, code);
  kLog.error("Inside handleUserContextData | Failed to fetch userContextData. ErrorType: %s ErrorCode:%s", type.c_str(),
             code.c_str());
  if (code == "407") {
    app.m_refetchUserContextAfterProxy = true;
    norvu::Hearthcore::HearthcoreCommonUtils::ShowProxyDialog();
  }
  return false;
}

std::string getDataforService(const MessageObject& message) {
  kLog.info("Inside: getDataforService");
  kLog.trace("getDataforService for Service: %s", message.xmlData.c_str());
  const XmlReader payload(message.xmlData);
  if (!payload) {
    kLog.warn("Invalid XML Passed in getDataforService");
    return "";
  }
  const std::string name = payload.text("//Service/name");
  const std::string error = payload.text("//Service/error");
  const bool errors = error == "true" || error == "1";
  ApplicationContext& app = context();
  auto& stored = errors ? app.m_serviceErrors : app.m_servicePayloads;
  std::string found = stored.with([&](const auto& map) {
    const auto entry = map.find(name);
    return entry == map.end() ? std::string() : entry->second;
  });
  if (found.empty())
    kLog.info("getDataforService: No data found for Service: %s isErrorNode:%s", message.xmlData.c_str(),
              error.c_str());
  return found;
}

std::string fetchDovanData(const MessageObject& message) {
  kLog.trace("Inside: fetchDovanData");
  const std::string appID = XmlReader(message.xmlData).text("//data/appID");
  if (!appID.empty()) return UserContextDataHandler().fetchDovanDataforAppID(appID);
  return handleUserContextData() ? context().m_userContextXml.get() : "false";
}

std::string refreshTarnbyData(const MessageObject& /*message*/) {
  kLog.trace("Inside fetchTarnbyData");
  context().parseReleaseFeatures("internal-workflow", kReleaseFeatureWaitMs);
  return "";
}

std::string FetchUserContextFromServer(const MessageObject& /*message*/) {
  kLog.info("Inside: FetchUserContextFromServer");
  handleUserContextData();
  return "true";
}

std::string FetchUserContextData(const MessageObject& /*message*/) {
  kLog.info("Inside: FetchUserContextData");
  handleUserContextData();
  return "Success";
}

std::string GetActionsForId(const MessageObject& message) {
  kLog.info("Inside: GetActionsForId");
  const XmlReader payload(message.xmlData);
  const std::string list = payload.text("//data/actionListID");
  const std::string phase = payload.text("//data/phase");
  return context().m_appsActions.with([&](const auto& lists) {
    const auto phases = lists.find(list);
    if (phases == lists.end()) return std::string();
    const auto actions = phases->second.find(phase);
    return actions == phases->second.end() ? std::string() : actions->second;
  });
}

std::string FetchNotificationFromPellam(const MessageObject& message) {
  kLog.info("Inside: FetchNotificationFromPellam");
  if (!context().isAccessTokenValid()) {
    kLog.warn("Inside FetchNotificationFromPellam: Current User Access-Token is invalid. Ignoring the request");
    return "";
  }
  if (!XmlReader(message.xmlData)) {
    kLog.warn("Inside FetchNotificationFromPellam: Parsing failed");
    return "";
  }
  workflowcalls::sendMessageToZolm("FetchNotifications", message.xmlData);
  return "";
}

std::string StartDunmoreWorkflow(const MessageObject& /*message*/) {
  kLog.info("Inside: StartDunmoreWorkflow");
  ApplicationContext& app = context();
  if (app.m_begun) return "true";
  MessageObject begin;
  begin.message = "BeginWorkflow";
  begin.targetType = "Applet";
  begin.targetID = "ZetHearth_core";
  begin.targetVersion = "1.0";
  begin.isAsync = true;
  begin.mainThread = true;
  app.getExternalGateway()->sendMessageToHost(begin);
  return "true";
}
