#include "ui/panels/PanelBL.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "services/SolkEvent.h"

namespace {

constexpr Log kLog{"PanelBL"};
constexpr const char* kAnalyticsApplet = "Analytics_CoreExt";
constexpr const char* kAnalyticsVersion = "1.0";

/// The tab names whose visit is counted, with their events.
constexpr std::array<std::pair<std::string_view, const char*>, 6> kVisitEvents{{
    {"Home", "TESSEL_HOME_VISIT"},
    {"Apps", "TESSEL_APPS_VISIT"},
    {"Assets", "TESSEL_ASSETS_VISIT"},
    {"Files", "TESSEL_FILES_VISIT"},
    {"Fonts", "TESSEL_FONTS_VISIT"},
    {"Community", "TESSEL_GALLETA_VISIT"},
}};

ExternalGateway* gateway() {
  return ApplicationContext::InstanceExists() ? ApplicationContext::GetInstance()->getExternalGateway() : nullptr;
}

}  // namespace

PanelBL::PanelBL(std::map<std::string, std::string>& attributes)
    : m_tabName(attributes["name"]), m_appletId(attributes["id"]), m_version(attributes["version"]) {}

MessageObject PanelBL::toPanel(const std::string& name, const std::string& body, bool mainThread) const {
  MessageObject message;
  message.targetType = "Applet";
  message.targetID = m_appletId;
  message.targetVersion = m_version;
  message.targetInstanceID = m_instanceId;
  message.message = name;
  message.xmlData = body;
  message.mainThread = mainThread;
  return message;
}

std::string PanelBL::sendStamped(const std::string& name, const std::string& body, bool mainThread) {
  ExternalGateway* const channel = gateway();
  if (!channel) return "";
  MessageObject message = toPanel(name, body, mainThread);
  return channel->sendSyncMessage(message);
}

std::string PanelBL::sendPlain(const std::string& name, const std::string& body) {
  ExternalGateway* const channel = gateway();
  return channel ? channel->sendMessageToHost(toPanel(name, body, false)) : "";
}

std::string PanelBL::appletElement() const {
  return XmlBuilder("applet").attribute("appletID", m_appletId).attribute("appletVersion", m_version).str();
}

std::string PanelBL::sendToCore(const std::string& name, bool withInstance, bool mainThread) {
  ExternalGateway* const channel = gateway();
  if (!channel) return "";
  MessageObject message;
  message.targetType = "Core";
  message.targetID = m_appletId;
  message.targetVersion = m_version;
  if (withInstance) message.targetInstanceID = m_instanceId;
  message.message = name;
  message.xmlData = appletElement();
  message.mainThread = mainThread;
  return channel->sendSyncMessage(message);
}

int PanelBL::load() {
  const std::string reply = sendToCore("LoadApplet", false, false);
  kLog.trace("LoadApplet %s: %s", m_appletId.c_str(), reply.c_str());
  const std::string instance = XmlReader(reply).text("//instanceID");
  if (instance.empty()) {
    kLog.trace("%s: loading failed", m_appletId.c_str());
    return 1;
  }
  m_instanceId = instance;
  m_isLoaded = true;
  return 0;
}

void PanelBL::unload() {
  const std::string reply = sendToCore("UnloadApplet", true, true);
  kLog.trace("UnloadApplet %s: %s", m_appletId.c_str(), reply.c_str());
}

void PanelBL::showView(bool ucVisit, bool sendAnalytics) {
  if (sendAnalytics) {
    const char* event = ucVisit ? "TESSEL_UC_VISITS" : nullptr;
    for (const auto& [tab, code] : kVisitEvents) {
      if (!event && m_tabName == tab) event = code;
    }
    if (ExternalGateway* const channel = event ? gateway() : nullptr) {
      Analytics::SolkEvent visit;
      visit.eventCode = event;
      std::string xml;
      visit.toXMLString(xml);
      channel->sendSyncMessageToApplet(kAnalyticsApplet, kAnalyticsVersion, "tessel.analytics.solk.sendEvent", xml, "");
      std::string ingest;
      visit.toIngestXMLString(ingest);
      channel->sendSyncMessageToApplet(kAnalyticsApplet, kAnalyticsVersion, "tessel.analytics.ingest.sendEvent", ingest,
                                       "");
    }
  }
  kLog.trace("ShowView %s: %s", m_appletId.c_str(), sendStamped("ShowView", "<isvisible>1</isvisible>", true).c_str());
}

void PanelBL::hideView() {
  kLog.trace("ShowView %s: %s", m_appletId.c_str(), sendStamped("ShowView", "<isvisible>0</isvisible>", true).c_str());
}

void PanelBL::shuttingDownSyncMessage() {
  kLog.trace("ShuttingDown %s: %s", m_appletId.c_str(), sendStamped("ShuttingDown", "", false).c_str());
}

std::string PanelBL::getUniversalSettingsMenuData() {
  m_settingsMenuData = sendStamped("GetUniversalSettingsMenuData", "", false);
  return m_settingsMenuData;
}

std::string PanelBL::getTabDisplayName() {
  m_tabName = sendStamped("GetTabDisplayName", "", false);
  constexpr std::size_t kTypeSuffix = 8;
  if ((m_tabName.empty() || m_tabName == "MethodNotFoundError") && m_appletId.size() > kTypeSuffix)
    m_tabName = m_appletId.substr(0, m_appletId.size() - kTypeSuffix);
  return m_tabName;
}

std::string PanelBL::wrapReply(const std::string& reply, const char* root, const char* expectedRoot) const {
  if (reply.empty()) return "";
  const XmlReader answer(reply);
  if (!answer || answer.name() != expectedRoot) return "";
  return XmlBuilder(root)
      .add("id", m_appletId)
      .add("version", m_version)
      .add("instanceId", m_instanceId)
      .addXml(answer.xml())
      .str();
}

std::string PanelBL::getMenuList() {
  return wrapReply(sendStamped("GetMenuList", "", false), "PanelMenuItemList", "menuItemList");
}

std::string PanelBL::getPreferancesMetadata() {
  return wrapReply(sendPlain("GetPreferencesMetadata", ""), "PanelMetaData", "PanelPreferencesMetadata");
}

void PanelBL::processCommandLine(const std::string& xml) {
  sendPlain("ProcessCommandLine", xml);
}
void PanelBL::goOffline() {
  sendPlain("GoOffline", "");
}
void PanelBL::goOnline() {
  sendPlain("GoOnline", "");
}
void PanelBL::signInComplete(const std::string& xml) {
  sendPlain("SignInComplete", xml);
}
void PanelBL::signedOut() {
  sendPlain("SignedOut", "");
}
void PanelBL::signingOut(std::string& xml) {
  sendStamped("SigningOut", xml, false);
}

void PanelBL::createPrefsView() {
  kLog.trace("CreatePrefsView %s: %s", m_appletId.c_str(), sendStamped("CreatePrefsView", "", true).c_str());
}
