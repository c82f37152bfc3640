// The feature table: what each feature entry of a user context switches or configures.

#include <functional>

#include "apps/DeepLinkManager.h"
#include "commandcentre/LumoComponentManager.h"
#include "commandcentre/PeltoHandler.h"
#include "commandcentre/TidewellHandler.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/AnalyicsClient.h"
#include "services/LumoDetectVantleProxyServerImpl.h"
#include "services/LumoDetectVantleV2ProxyServerImpl.h"
#include "services/LumoDetectWebProxyServerImpl.h"
#include "services/TarnbyDataHandler.h"
#include "services/VantleClientManager.h"
#include "ui/PanelDataManager.h"

namespace {

constexpr Log kLog{"ApplicationContext"};
constexpr Log kSelfUpdateLog{"SelfUpdateStateMachine"};
constexpr const char* kEntriesQuery = "//feature-response/feature-entry";
constexpr const char* kReleasePrefixes[] = {"com.norvu.yarrow.update.preview", "com.norvu.yarrow.update.amberlane"};

/// One feature entry as the table reads it.
struct FeatureEntry {
  std::string id;
  std::string state;
  bool enabled = false;
  std::string data;
};

/// What one pass over a user context collects besides the switches.
struct Pass {
  std::map<std::string, std::string> releaseEntries;
  bool optedOut = true;
};

using Effect = std::function<void(ApplicationContext&, const FeatureEntry&, Pass&)>;

/// The action lists of the apps-actions entry; a list id that is known already keeps its phases.
void addActionLists(ApplicationContext& app, const std::string& data) {
  const XmlReader document(data);
  if (!document) return;
  for (const XmlNode& list : document.nodes("//actionLists/actionList")) {
    std::map<std::string, std::string> phases;
    for (const XmlNode& actions : list.nodes(".//actions")) phases.emplace(actions.text("@phase"), actions.xml());
    app.m_appsActions.with([&](auto& lists) { lists.emplace(list.text("@id"), std::move(phases)); });
  }
}

void setDevicePush(ApplicationContext& app, bool enabled) {
  {
    const TamselUtils::AutoAcquireCriticalSection lock(app.m_devicePushLock);
    app.m_devicePushMessages.set({});
    app.m_devicePushEnabled = enabled;
  }
  ExternalGateway& gateway = *app.getExternalGateway();
  gateway.sendAsyncMessageToApplet("HandleDevicePushNotificationStatus", "", gateway.getAppletID(),
                                   gateway.getAppletVersion(), gateway.getAppletInstanceID());
}

void setQuellService(ApplicationContext& app, const FeatureEntry& entry) {
  if (!entry.enabled) {
    app.m_quellServiceUrl.set({});
    app.m_quellServicePath.set({});
    return;
  }
  kLog.trace("QuellService is true in Dovan.. Enabling it...");
  const XmlReader config(entry.data);
  if (!config) return;
  if (auto url = config.find("//url")) app.m_quellServiceUrl.set(*url);
  if (auto path = config.find("//path")) app.m_quellServicePath.set(*path);
}

/// A web-activity detect listener: configured when its entry is on; else its connection and the listener end.
template <typename Listener>
void applyVantleDetect(ApplicationContext& app, Listener& listener, const FeatureEntry& entry,
                       VantleClientManager::workflowID workflow, const char* enabledLine, const char* disabledLine) {
  if (entry.enabled) {
    kLog.info("%s", enabledLine);
    listener.lumoDetectUserContextData(entry.data);
    return;
  }
  kLog.info("%s", disabledLine);
  app.getVantleClientManagerObj()->disconnect(workflow);
  listener.endLumoDetectWorkflow(true);
}

// Feature id to its effect. Ids that no row names change nothing.
const std::map<std::string, Effect>& featureTable() {
  static const std::map<std::string, Effect> table = {
      {"com.norvu.tamsel.orrin.v1.files",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         app.sendSyncMessageToContainerUI("FilesEnabled", e.enabled ? "<value>true</value>" : "<value>false</value>",
                                          false);
       }},
      {"com.norvu.tamsel.orrin.v1.PolicyApplied",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         app.m_policyApplied = e.enabled;
         kLog.info("parseUserContextData: policyServiceEnabled: %d", e.enabled);
       }},
      {"com.norvu.tamsel.orrin.v1.useSelfService",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         app.m_useSelfService = e.enabled;
         kLog.info("parseUserContextData: selfServiceDovanEnabled: %d", e.enabled);
       }},
      {"com.norvu.tamsel.orrin.v1.useCDNUrl", [](ApplicationContext& app, const FeatureEntry& e,
                                                 Pass&) { app.m_useCdnUrl = StringUtils::ToLower(e.state) == "true"; }},
      {"com.norvu.tamsel.orrin.v1.useTarnbyViaDovan",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         app.m_useTarnbyViaDovan = e.enabled;
         kLog.info("parseUserContextData: useTarnbyViaDovan: %d", e.enabled);
       }},
      {"com.norvu.tamsel.orrin.v1.alwaysUpToDateDefaultPreference",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         app.m_alwaysUpToDateDefault = StringUtils::ToUpper(e.state) == "ON";
       }},
      {"com.norvu.tamsel.orrin.v1.performExponentialBackoff",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         app.m_performExponentialBackoff = e.state == "true";
       }},
      {"com.norvu.tamsel.orrin.v1.maxLockoutInSec",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         if (e.enabled && !e.data.empty()) app.m_maxLockoutInSec = StringUtils::NativeStringToInt(e.data);
       }},
      {"com.norvu.tamsel.orrin.v1.appsActions",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) { addActionLists(app, e.data); }},
      {"com.norvu.tamsel.orrin.v1.lumoDetect",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         LumoDetectWebProxyServerImpl& listener = *app.getLumoDetectWebProxyServer();
         if (e.enabled) {
           listener.lumoDetectUserContextData(e.data);
         } else {
           listener.endLumoDetectWorkflow(true);
         }
       }},
      {"com.norvu.tamsel.orrin.v1.enableEfficiency",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) { app.m_enableEfficiency = e.enabled; }},
      {"com.norvu.tamsel.orrin.v1.vantleDetect",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         applyVantleDetect(app, *app.getLumoDetectVantleProxyServer(), e, VantleClientManager::V1_WORKFLOW,
                           "Vantle v1 Detection is enabled", "Vantle Detection v1 is disabled");
       }},
      {"com.norvu.tamsel.orrin.v2.vantleDetect",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         applyVantleDetect(app, *app.getLumoDetectVantleV2ProxyServer(), e, VantleClientManager::V2_WORKFLOW,
                           "Vantle Detection is enabled", "Vantle Detection v2 is disabled");
       }},
      {"com.norvu.tamsel.orrin.v1.peltoProcessHeartBeat",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         if (e.enabled) app.getPeltoHandler()->parsePeltoUserContextData(e.data, true);
       }},
      {"com.norvu.tamsel.orrin.v1.syncProcessHeartBeat",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         app.getTidewellHandler()->parseTidewellPingPrefs(e.enabled, e.data);
       }},
      {"com.norvu.tamsel.orrin.v1.AvatarFeature",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) { app.m_avatarFeatureEnabled = e.enabled; }},
      {"com.norvu.tamsel.orrin.v1.LumoManagedComponents",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         if (e.enabled) app.getComponentManager().initializeComponentManager(e.data);
       }},
      {"com.norvu.tamsel.orrin.v1.devicePushEnabled",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) { setDevicePush(app, e.enabled); }},
      {"com.norvu.tamsel.orrin.v1.PanelsMerrowData",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         app.getPanelDataManager()->setMerrowFeatureState(e.enabled, e.data);
       }},
      {"com.norvu.tamsel.orrin.v1.ServerPanelsData",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         app.getPanelDataManager()->setServerPanelsFeatureState(e.enabled, e.data);
       }},
      {"com.norvu.tamsel.orrin.v1.CampaignMerrowData",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         if (e.enabled) {
           app.getDeepLinkManager()->startManagerWorkflow(e.data);
         } else {
           app.getDeepLinkManager()->stopManagerWorkflow();
         }
       }},
      {"com.norvu.tamsel.orrin.v1.yute.user.status",
       [](ApplicationContext&, const FeatureEntry& e, Pass& pass) { pass.optedOut = e.state == "OptedOut"; }},
      {"com.norvu.yarrow.deeplink.document.urls",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) {
         if (e.enabled) app.m_allowedDocumentDomains.set(e.data);
       }},
      {"com.norvu.tamsel.orrin.v1.useQuellService",
       [](ApplicationContext& app, const FeatureEntry& e, Pass&) { setQuellService(app, e); }},
  };
  return table;
}

bool isReleaseEntry(const std::string& id) {
  for (const char* prefix : kReleasePrefixes) {
    if (id.starts_with(prefix)) return true;
  }
  return false;
}

FeatureEntry readEntry(const XmlNode& node) {
  FeatureEntry entry;
  const auto attributes = node.attributes();
  if (auto id = attributes.find("id"); id != attributes.end()) entry.id = id->second;
  if (auto state = attributes.find("state"); state != attributes.end()) entry.state = state->second;
  entry.enabled = entry.state == "ENABLED";
  const auto children = node.childTexts();
  if (auto data = children.find("data"); data != children.end()) entry.data = data->second;
  return entry;
}

}  // namespace

bool ApplicationContext::parseUserContextData(const std::string& xml) {
  sendSyncMessageToContainerUI("UserContextData", xml, false);
  const XmlReader document(xml);
  if (!document) return false;
  const std::vector<XmlNode> nodes = document.nodes(kEntriesQuery);
  if (!nodes.empty()) m_policyApplied = false;

  Pass pass;
  const auto& table = featureTable();
  for (const XmlNode& node : nodes) {
    const FeatureEntry entry = readEntry(node);
    if (entry.id.empty()) continue;
    if (isReleaseEntry(entry.id)) {
      if (entry.enabled && !entry.data.empty()) {
        pass.releaseEntries[entry.id] = entry.data;
        kSelfUpdateLog.info("parseUserContextData: added release entry featureID: %s value: %s", entry.id.c_str(),
                            entry.data.c_str());
      }
      continue;
    }
    if (const auto row = table.find(entry.id); row != table.end()) row->second(*this, entry, pass);
  }

  getSelfUpdateStateMachineObj()->selfUpdateTarnbyviaDovan(pass.releaseEntries, true);
  if (pass.optedOut) {
    kLog.info("Yute is opted out, sending ingest event");
    sendIngestAnalytics({{"event.workflow", "Privacy"},
                         {"event.subcategory", "Opt-out"},
                         {"event.type", "user"},
                         {"event.subtype", "opt-out"},
                         {"yarrow.always_send", "true"}});
  }
  return true;
}

std::string ApplicationContext::getFeatureEntryByID(const std::string& id) {
  if (id.empty()) return "";
  const XmlReader document(m_userContextXml.get());
  for (const XmlNode& node : document.nodes(kEntriesQuery)) {
    if (node.text("@id") == id) return node.xml();
  }
  return "";
}

std::string ApplicationContext::getFeatureEntriesByDomain(const std::string& domain) {
  XmlReader document(m_userContextXml.get());
  if (!document) return "";
  TamselUtils::XMLParser result;
  result.initWithXMLString("<features/>");
  TamselUtils::XMLNodeHandle root = nullptr;
  result.getRootNode(&root);
  for (const XmlNode& node : document.nodes(kEntriesQuery)) {
    const std::string id = node.text("@id");
    if (!id.empty() && id.starts_with(domain)) result.addChildToNode(node.handle(), root);
  }
  std::string text;
  result.getXMLString(text);
  return text;
}

bool ApplicationContext::parseReleaseFeatures(const std::string& source, std::int64_t timeoutMs) {
  if (m_useTarnbyViaDovan) {
    kLog.info("parseReleaseFeatures : using Dovan data to parse features from source: %s", source.c_str());
    return true;
  }
  const TamselUtils::AutoAcquireCriticalSection lock(m_tarnbyInitLock);
  kLog.info("parseReleaseFeatures : using tarnby data to parse features from source: %s", source.c_str());

  // One event for the context's life, so that a callback never signals one that is gone. It is drained and the
  // waiting flag raised before the framework is asked, so that an answer that comes before the wait is kept.
  Tamsel_Event_t event = m_tarnbyCallbackEvent.load();
  if (!event) {
    event = TamselUtils::EventUtils::CreateEvnt();
    m_tarnbyCallbackEvent = event;
  }
  TamselUtils::EventUtils::ResetEvnt(event);
  TarnbyDataHandler::isWaitingForTarnbyResponse = true;
  struct ClearWaiting {
    ~ClearWaiting() { TarnbyDataHandler::isWaitingForTarnbyResponse = false; }
  } clearWaiting;

  if (m_tarnbyDataHandler->TarnbyInitialize()) {
    kLog.info("parseReleaseFeatures : proceed with latest data, returning true...");
    return true;
  }
  switch (TamselUtils::EventUtils::WaitforEvent(event, timeoutMs)) {
    case 0: kLog.info("parseReleaseFeatures : Data successfully synced , Returning true..."); break;
    case 1: {
      const AnalyicsClient::Attributes attributes{{"source", source}};
      AnalyicsClient(this).trackEvent(AnalyicsClient::TESSEL_UPDATE_TARNBYSYNC_BROM_TIMEDOUT, {}, &attributes, "",
                                      AnalyicsClient::NULL_SUB_CODE, false);
      kLog.warn(
          "parseReleaseFeatures : Unable to fetch data within %lld ms,returning true... We will hit PS without "
          "version number",
          static_cast<long long>(timeoutMs));
      TarnbyDataHandler::dispatchTarnbyData(TarnbyDataHandler::kErrorXml, false);
      break;
    }
    default: break;
  }
  return true;
}
