#include <algorithm>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "ui/JSManager.h"
#include "ui/panels/PanelsBLManager.h"

namespace {
constexpr Log kLog{"PanelsBLManager"};
}

std::string PanelsBLManager::sendMessageToPanel(PanelBL* panel, const std::string& name, const std::string& data,
                                                bool isAsync, bool enableLog) {
  if (!panel || !ApplicationContext::InstanceExists()) return "";
  MessageObject message;
  message.targetType = "Applet";
  message.targetID = panel->getAppletId();
  message.targetVersion = panel->getVersion();
  message.targetInstanceID = panel->getInstanceId();
  message.message = name;
  message.xmlData = data;
  message.isAsync = isAsync;
  message.enableLog = enableLog;
  return ApplicationContext::GetInstance()->getExternalGateway()->sendMessageToHost(message);
}

void PanelsBLManager::sendMessageToPanel(const std::string& name, const std::string& panelId, const std::string& data,
                                         bool isAsync) {
  const std::vector<Panel> tabs = tabPanels();
  const auto tab = std::ranges::find_if(tabs, [&](const Panel& panel) { return panel->getAppletId() == panelId; });
  if (tab != tabs.end()) sendMessageToPanel(tab->get(), name, data, isAsync);
}

void PanelsBLManager::sendMessageToPanels(const std::string& name, const std::string& data, bool isAsync,
                                          bool enableLog) {
  for (const Panel& panel : tabPanels()) sendMessageToPanel(panel.get(), name, data, isAsync, enableLog);
  if (!m_jsExcludedMessages.contains(name)) sendMessageToJS(name, data, enableLog);
}

void PanelsBLManager::broadCastMessageToPanels(const std::string& name, const std::string& data, bool isAsync) {
  sendMessageToPanels(name, data, isAsync);
}

void PanelsBLManager::broadCastMessageToAllComponents(const std::string& name, const std::string& data, bool isAsync,
                                                      bool enableLog) {
  ApplicationContext::GetInstance()->sendMessageToCore(name, data, isAsync, false, enableLog);
  sendMessageToPanels(name, data, isAsync, enableLog);
}

std::string PanelsBLManager::broadcastData(const std::string& name, const std::string& data) {
  XmlBuilder body("data");
  body.add("message", name);
  if (!data.empty()) {
    XmlBuilder payload("payload");
    if (const XmlReader asXml(data); asXml) {
      payload.addXml(asXml.xml());
    } else {
      payload.addText(data);
    }
    body.add(payload);
  }
  return body.str();
}

void PanelsBLManager::sendMessageToJS(const std::string& name, const std::string& data, bool enableLog) {
  ApplicationContext::GetInstance()->getJSManager()->sendMessageToJS("BroadcastData", broadcastData(name, data),
                                                                     enableLog);
}

void PanelsBLManager::sendCommandLineToPanels(const std::string& xml) {
  sendMessageToPanels("ProcessCommandLine", xml, false);
}

void PanelsBLManager::sendCommandLineToCore(const std::string& xml) {
  ApplicationContext::GetInstance()->sendMessageToCore("ProcessCommandLine", xml, true, false);
}

bool PanelsBLManager::handlePanelResponse(const std::string& reply, const std::string& query,
                                          const std::string& expected) {
  const XmlReader answer(reply);
  return !(answer && answer.find(query) == expected);
}

bool PanelsBLManager::handlePanelsRequestResponse(const std::string& name, const std::string& data,
                                                  const std::string& query) {
  // The snapshot is taken with no lock held over the sends, so a panel that answers by asking to quit does not wait
  // for this vote.
  for (const Panel& panel : tabPanels()) {
    if (!handlePanelResponse(sendMessageToPanel(panel.get(), name, data, false), query, "0")) {
      kLog.info("%s refused by %s", name.c_str(), panel->getAppletId().c_str());
      return false;
    }
  }
  sendMessageToJS(name, data);
  return true;
}

bool PanelsBLManager::shouldQuit() {
  return handlePanelsRequestResponse("canQuit", "", "/response/canQuit");
}

bool PanelsBLManager::shouldSelfUpdate() {
  return handlePanelsRequestResponse("canSelfUpdate", "", "/response/canSelfUpdate");
}

void PanelsBLManager::freezePanels() {
  sendMessageToPanels("freezePanel", "", true);
  ApplicationContext::GetInstance()->sendMessageToCore("freezePanel", "", true, false);
}

void PanelsBLManager::unFreezePanels() {
  sendMessageToPanels("unFreezePanel", "", true);
  ApplicationContext::GetInstance()->sendMessageToCore("unFreezePanel", "", true, false);
}

bool PanelsBLManager::sendShuttingDownMessageToAllComponents(const std::vector<std::string>& exemptions) {
  kLog.info("Inside sendShuttingDownMessageToAllComponents. ExemptionList Size: %d",
            static_cast<int>(exemptions.size()));
  sendMessageToPanels("ShuttingDown", "", false);
  std::string body;
  if (!exemptions.empty()) {
    XmlBuilder list("exemptionList");
    for (const std::string& extension : exemptions) list.add("coreExtension", extension);
    body = list.str();
  }
  ApplicationContext::GetInstance()->sendMessageToCore("ShuttingDown", body, false, false);
  return true;
}

void PanelsBLManager::unloadPanels() {
  const std::uint64_t ticket = m_panelLock.enter();
  std::vector<Panel> panels;
  {
    const std::lock_guard lock(m_listsMutex);
    panels.swap(m_allPanels);
    m_tabPanels.clear();
  }
  // Last first; a proxy that a broadcast still holds lives until that broadcast lets it go.
  for (auto panel = panels.rbegin(); panel != panels.rend(); ++panel) {
    if ((*panel)->getIsLoaded()) (*panel)->unload();
    panel->reset();
  }
  m_panelLock.leave(ticket);
}

void PanelsBLManager::cleanUp() {
  m_panelLock.giveUp();
}
