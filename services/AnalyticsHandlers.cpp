#include "services/AnalyticsHandlers.h"

#include <map>

#include "apps/CrailInterfaceHelper.h"
#include "apps/HearthcoreCommonUtils.h"
#include "commandcentre/CmdCntrClient.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/workflows/ComponentCalls.h"
#include "core/workflows/InitStats.h"
#include "os/Clock.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "services/SolkEvent.h"
#include "signin/SignInStateMachine.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr const char* kSolkEventMessage = "tessel.analytics.solk.sendEvent";
constexpr const char* kAppsPanel = "AppsPanel_BL";
constexpr const char* kTidewellCode = "TIDEWELL";
// How long a file-sync process that is not running yet gets before it is asked about again.
constexpr std::chrono::milliseconds kTidewellStartWait = 4s;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// The repair events whose ingest form says what happened, by event name.
struct RepairKind {
  const char* eventName;
  const char* type;
  const char* subtype;  // null: "repair" stays
};
constexpr RepairKind kRepairKinds[] = {
    {"TESSEL_CORRUPTION_DETECTED", "render", nullptr},
    {"TESSEL_REPAIR_START", "click", nullptr},
    {"TESSEL_CORRUPTION_QUITCLICKED", "click", "repair-quit"},
};

std::string askAppsPanel(const std::string& name, const std::string& payload) {
  return context().getExternalGateway()->sendSyncMessageToApplet(kAppsPanel, "1.0", name, payload, "");
}

/// "SAPCode_ScrivoVersion" of each installed product, joined with "$"; empty when the query fails.
std::string installedAppsList() {
  std::string products;
  if (norvu::CrailInterfaceHelper::getInstance("")->getAllInstalledProductsInfo(products) != 0) return "";
  std::string list;
  const XmlReader installed(products);
  for (const XmlNode& product : installed.nodes("//ProductsInfo/ProductInfo")) {
    if (!list.empty()) list += '$';
    list += product.text("SAPCode") + "_" + product.text("ScrivoVersion");
  }
  return list;
}

}  // namespace

std::string SetAnalyticsData(const MessageObject& message) {
  context().getCmdCntrClient()->sendBroadcastMessage("tessel.analytics.ingest.setAnalyticsData", message.xmlData);
  return "Success";
}

std::string SendAnalyticsForBrom(const MessageObject& message) {
  const XmlReader payload(message.xmlData);
  const std::string eventXml = payload.text("//data/eventXml");
  std::string name = payload.text("//data/eventMessage");
  if (name.empty()) name = kSolkEventMessage;
  return context().getExternalGateway()->sendSyncMessageToApplet("Analytics_CoreExt", "1.0", name, eventXml, "");
}

std::string SendAnalyticsFromJS(const MessageObject& message) {
  const XmlReader payload(message.xmlData);
  if (!payload) return "true";
  // Only attributes count; the elements' text is not read.
  std::map<std::string, std::string> attributes;
  for (const XmlNode& param : payload.nodes("//eventParamData/eventParam")) {
    for (const auto& [name, value] : param.attributes()) attributes[name] = value;
  }
  std::string subCode = payload.text("//eventSubCode");
  if (subCode.empty()) subCode = "NULL_SUB_CODE";
  context().sendAnalytics(payload.text("//eventCode"), attributes, subCode);
  return "true";
}

std::string SendRepairAnalytics(const MessageObject& message) {
  kLog.info("Inside SendRepairAnalytics");
  const XmlReader payload(message.xmlData);
  if (!payload) return "";
  const std::string eventName = payload.text("/event/eventName");
  const std::string eventSource = payload.text("/event/eventSource");
  const std::string errorType = payload.text("/event/errorType");
  const std::string errorCode = payload.text("/event/errorCode");
  if (eventName.empty() || eventSource.empty()) {
    kLog.error("Empty arguments passed to SendRepairAnalytics. Return");
    return "";
  }
  kLog.trace("In SendRepairAnalytics | Event Name: %s Event Source: %s errorType: %s errorCode: %s", eventName.c_str(),
             eventSource.c_str(), errorType.c_str(), errorCode.c_str());

  Analytics::SolkEvent event;
  event.eventCode = eventName;
  event.addEventAttribute("source", eventSource.c_str());
  event.addEventAttribute("errorType", errorType.c_str());
  event.addEventAttribute("errorCode", errorCode.c_str());
  std::string eventXml;
  event.toXMLString(eventXml);
  MessageObject forward;
  forward.xmlData = XmlBuilder("data").add("eventXml", eventXml).add("eventMessage", kSolkEventMessage).pretty();
  const std::string response = SendAnalyticsForBrom(forward);
  kLog.info("Inside SendRepairAnalytics. Response from Oskel: %s", response.c_str());

  std::map<std::string, std::string> ingest{
      {"event.workflow", "Main"},      {"event.context_sequence", "Dunmore"}, {"event.event_code", errorCode},
      {"event.event_type", errorType}, {"event.subtype", "repair"},
  };
  for (const RepairKind& kind : kRepairKinds) {
    if (eventName != kind.eventName) continue;
    ingest["event.type"] = kind.type;
    if (kind.subtype) ingest["event.subtype"] = kind.subtype;
  }
  context().sendIngestAnalytics(ingest);
  kLog.info("Inside SendRepairAnalytics to Ingest");
  return "true";
}

std::string SendInitStats(const MessageObject& message) {
  kLog.info("Inside SendInitStats");
  ApplicationContext& app = context();
  std::string installedVersion;
  std::string platform;
  norvu::Hearthcore::HearthcoreCommonUtils::getHighestInstalledVersionOfProduct(kTidewellCode, installedVersion,
                                                                                platform);
  const int pingMisses = workflowcalls::tidewellPingMissCount(true);
  const int signInState = app.getSignInStateMachineObj()->getCurrentSignInState();

  int launchStatus = -1;
  bool running = false;
  bool deploying = false;
  if (!installedVersion.empty()) {
    running = workflowcalls::isTidewellProcessRunning();
    if (!running) {
      os::Clock::sleep(kTidewellStartWait);
      running = workflowcalls::isTidewellProcessRunning();
    }
    if (!running) {
      const XmlReader reply(askAppsPanel("IsProductInProgress", XmlBuilder("productSapCode", kTidewellCode).str()));
      deploying = reply.text("//isProductInProgress") == "true";
    }
    if (!running && !deploying) {
      kLog.info("SendInitStats | Tidewell found not running. Launching tidewell now.");
      launchStatus = workflowcalls::registerTidewellLifecycleWithStatus();
    }
  }
  const std::string inProgress = XmlReader(askAppsPanel("GetProductsInProgress", "")).text("//productsInProgress");

  const auto flag = [](bool value) { return value ? "true" : "false"; };
  std::map<std::string, std::string> stats{
      {"source", XmlReader(message.xmlData).text("//source")},
      {"tidewellRunningState", flag(running)},
      {"tidewellInstalledVersion", installedVersion},
      {"tidewellCrailLaunchStatus", std::to_string(launchStatus)},
      {"isTidewellDeploymentRunning", flag(deploying)},
      {"deploymentRunningList", inProgress},
      {"tidewellPingMissCount24hr", std::to_string(pingMisses)},
      {"installedAppsList", installedAppsList()},
      {"signinState", SignInStateMachine::getEnumToString(signInState, true, false, false)},
      {"autoUpdateState", flag(app.isAutoUpdateOn())},
  };
  app.sendAnalytics("TESSEL_INIT_STATS", stats, "NULL_SUB_CODE");
  sendInitStatsIngestAnalytics(stats);
  return "true";
}
