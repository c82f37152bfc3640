#include "apps/HearthcoreCommonUtils.h"
#include "apps/deeplinks/DeepLinkManager.h"
#include "commandcentre/CmdCntrClient.h"
#include "commandcentre/CorvaneClient.h"
#include "commandcentre/ElevationManagerClient.h"
#include "core/ApplicationContext.h"
#include "core/PrefsManagerWrapper.h"
#include "download/HarlHelper.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "selfupdate/SelfUpdateUIManager.h"
#include "services/LumoDetectVantleProxyServerImpl.h"
#include "services/LumoDetectVantleV2ProxyServerImpl.h"
#include "services/VantleClientManager.h"
#include "ui/ContainerUIClient.h"
#include "ui/JSManager.h"
#include "ui/NotificationManagerClient.h"
#include "ui/TrayNotificationData.h"
#include "ui/panels/PanelsBLManager.h"

using norvu::Hearthcore::HearthcoreCommonUtils;

namespace {

const Log kLog("SelfUpdateStateMachine");

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

}  // namespace

std::string SelfUpdateStateMachine::getResolvedReleaseNotesUrl() {
  std::string url = context().getPrefsManager()->getNamespaceProperty("tessel.container", "releaseNotesURL", "");
  if (url.empty()) {
    const XmlReader entry(getApplicationXML());
    std::string path = entry.text("/application/releaseNotesUrl");
    const std::string base = getCdnUrl();
    if (!path.empty() && !base.empty()) {
      if (path.starts_with('/')) path.erase(0, 1);
      url = base;
      if (!url.ends_with('/')) url += '/';
      url += path;
      if (!path.ends_with('/')) url += '/';
      url += "ClientData.json";
    }
  }
  kLog.info("The resolved URL for release notes is %s", url.c_str());
  return url;
}

int SelfUpdateStateMachine::getReleaseNotes() {
  // The notes are replaced whole once fetched: an earlier run's never reach this run's screen, and a screen made
  // meanwhile on another thread shows the one or the other.
  std::string notes;
  const int result = [&] {
    if (getVersionXML().empty()) {
      kLog.error("version XML is empty");
      return 4;
    }
    const std::string url = getResolvedReleaseNotesUrl();
    if (url.empty()) {
      kLog.error("Release Notes URL is empty");
      return 10;
    }
    HarlHelper helper;
    if (const int fetched = helper.downloadTextFileInMemory(documentRequest(url), notes); fetched != 0) {
      notes.clear();
      kLog.warn("Unable to fetch release notes from server. Error code: %d", fetched);
      return 11;
    }
    if (Json::Value parsed; !parseJson(notes, parsed)) notes.clear();
    return 0;
  }();
  const std::lock_guard lock(m_versionMutex);
  m_releaseNotes = std::move(notes);
  return result;
}

void SelfUpdateStateMachine::getSelfUpdateInitdata(std::string& out) {
  std::string version;
  std::string notes;
  {
    const std::lock_guard lock(m_versionMutex);
    version = m_appXmlVersion;
    notes = m_releaseNotes;
  }
  out = XmlBuilder("data")
            .add("screenType", "RELEASE_NOTES")
            .add(XmlBuilder("releaseNotesInfo").add("version", version).add("releaseNotesText", notes))
            .add(XmlBuilder("ActionButtons")
                     .add(XmlBuilder("UpdateButton")
                              .attribute("show", "true")
                              .add("clickAction", "onInstallSelfUpdateClick"))
                     .add(XmlBuilder("UpdatePreferenceCheckbox")
                              .attribute("show", "true")
                              .add("clickAction", "onSelfUpdatePreferenceCheckBoxClick")
                              .add("state", m_isAutoUpdatePrefOn ? "ON" : "OFF")))
            .pretty();
}

void SelfUpdateStateMachine::initiateAndCreateUpdateScreen() {
  if (!(isAutoUpdateOn() && context().getElevationManagerClient()->isNorvuUpdateServiceRunning())) {
    showUpdateAvailableTrayNotification();
  }
  m_isTrayNotificationAllowed = true;
  context().getUIClient()->ShowWaitingSpinner(true);
}

int SelfUpdateStateMachine::populateDataAndShowUpdateScreen() {
  std::string data;
  getSelfUpdateInitdata(data);
  if (isAutoUpdateOn() && context().getElevationManagerClient()->isNorvuUpdateServiceRunning()) {
    context().getSelfUpdateUIManager()->sendProgressMessageToUI({0, false, false, false}, false);
    return 0;
  }
  context().sendMessageToJSContainerUI("SelfUpdateMessage", data, false, true);
  return 0;
}

void SelfUpdateStateMachine::showUpdateAvailableTrayNotification() {
  if (!m_isTrayNotificationAllowed) return;
  TrayNotificationData notice;
  notice.iconType = TrayNotificationData::info;
  notice.title = HearthcoreCommonUtils::GetLocalizedStringForID("$$$/Dunmore/LumoTitle");
  notice.message = HearthcoreCommonUtils::GetLocalizedStringForID("$$$/Dunmore/ORRIN_SU_UpdateNotificationMessage");
  notice.context = XmlBuilder("notificationContext")
                       .add("translateTitle", "0")
                       .add("titleLabel", notice.title)
                       .add("translateMessage", "0")
                       .add("messageLabel", notice.message)
                       .add("requestid", "")
                       .add("requestContext", "")
                       .add("notificationType", "info")
                       .add("messageValues", "")
                       .str();
  notice.onActionMessage = "LaunchUIIfNotRunning";
  context().getUIClient()->fillClientInfo(notice.receiver);
  context().getNotificationManagerClient()->showTrayNotification(notice, true, false);
}

int SelfUpdateStateMachine::freezePanels() {
  ApplicationContext& app = context();
  app.getVantleClientManagerObj()->disconnect(VantleClientManager::NO_WORKFLOW);
  app.getDeepLinkManager()->stopManagerWorkflow();
  app.getLumoDetectVantleProxyServer()->endLumoDetectWorkflow(true);
  app.getLumoDetectVantleV2ProxyServer()->endLumoDetectWorkflow(true);
  app.getPanelsBLManager()->freezePanels();
  app.getJSManager()->onShutdownWorkflow();
  return 0;
}

void SelfUpdateStateMachine::unFreezePanels() {
  context().getPanelsBLManager()->unFreezePanels();
}

void SelfUpdateStateMachine::KillAllExternalProcessesForSelfUpdate() {
  kLog.info("Sending terminate message to Shelvan");
  context().getCmdCntrClient()->sendMessageToCmdCntr("shelvans.service.TerminateServiceRequest", "", "SHELVAN", "", "");
  context().getCorvaneClient()->terminateApplicationWithId("Pelto", "Norvu_PeltoProcess.node",
                                                           "peltoprocess.TerminateServiceRequest", 5);
}

void SelfUpdateStateMachine::sendClearPrefCacheToUI() {
  context().sendSyncMessageToContainerUI("ClearPrefCache", XmlBuilder("message").add("global", "true").str(), false);
}
