// The load events of a browser's view: the host page, the page's configuration, the panels and the view host's
// load callbacks.

#include <set>

#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "core/ZetContainerCommonUtils.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlReader.h"
#include "ui/PanelDataManager.h"
#include "ui/PanelsBLManager.h"
#include "ui/browser/Browser.h"

namespace {

constexpr Log kLog{"JSManagerBrowser"};

/// Appends `item` to a "|"-separated list.
void appendTo(std::string& list, const std::string& item) {
  if (!list.empty()) list += '|';
  list += item;
}

bool namesHostPage(const std::string& url) {
  return url.find("host.html") != std::string::npos || url.find("host.js") != std::string::npos;
}

}  // namespace

void Browser::onHostLoadComplete(const MessageObject& /*message*/) {
  if (alreadyInError("onHostLoadComplete")) return;
  kLog.info("instanceId: %s: onHostLoadComplete()", getInstanceId().c_str());
  sendLifecycleEvent("TESSEL_HOST_LOAD_COMPLETE");
  reach(HOST_LOAD_COMPLETE);
  // Without server panel data: the machine sends the configuration again with it after sign-in.
  std::string initConfig;
  if (ZetContainerCommonUtils::getInitConfigXML(initConfig, false)) sendMessageToJS("InitConfig", initConfig, false);
}

void Browser::onHostLoadError(const MessageObject& message) {
  if (alreadyInError("onHostLoadError")) return;
  const std::string instanceId = getInstanceId();
  kLog.error("instanceId: %s: onHostLoadError()", instanceId.c_str());
  if (!m_analyticsEventCode.empty()) {
    const std::string component = XmlReader(message.xmlData).text("//errorComponent");
    kLog.error("instanceId: %s: onHostLoadError: errorComponent: %s", instanceId.c_str(), component.c_str());
    sendLifecycleEvent("TESSEL_HOST_LOAD_ERROR", {{"Component_List", component}});
  }
  fail(HOST_LOAD_ERROR);
}

void Browser::onPanelsLoadComplete(const MessageObject& /*message*/) {
  if (alreadyInError("onPanelsLoadComplete")) return;
  kLog.info("instanceId: %s: onPanelsLoadComplete()", getInstanceId().c_str());
  sendLifecycleEvent("TESSEL_PANELS_LOAD_COMPLETE");
  reach(PANELS_LOAD_COMPLETE);
}

void Browser::onPanelsLoadError(const MessageObject& message) {
  if (alreadyInError("onPanelsLoadError")) return;
  const std::string instanceId = getInstanceId();
  kLog.error("instanceId: %s: onPanelsLoadError()", instanceId.c_str());
  if (!m_analyticsEventCode.empty()) {
    std::string components, resources, errorType, errorReason;
    if (const XmlReader payload(message.xmlData); payload) {
      const auto panels = payload.nodes("//panels/panel");
      // Every panel reports the first error of the whole payload, read once.
      if (!panels.empty()) {
        errorType = payload.text("//error/errorType");
        errorReason = payload.text("//error/errorReason");
      }
      for (const XmlNode& panel : panels) {
        const std::string id = panel.text("id");
        appendTo(components, id);
        kLog.error("instanceId: %s: onPanelsLoadError(): panelId: %s", instanceId.c_str(), id.c_str());
        const XmlReader own(panel.xml());
        for (const XmlNode& list : own.nodes("//error/errorResourceList")) {
          const std::string path = list.text("path");
          appendTo(resources, path);
          kLog.error("instanceId: %s: onPanelsLoadError(): errorResource: %s", instanceId.c_str(), path.c_str());
        }
      }
    }
    std::map<std::string, std::string> attributes{{"Component_List", components}, {"Resource_List", resources}};
    if (!errorType.empty()) attributes["Error_Type"] = errorType;
    if (!errorReason.empty()) attributes["Error_Reason"] = errorReason;
    sendLifecycleEvent("TESSEL_PANELS_LOAD_ERROR", std::move(attributes));
  }
  fail(PANELS_LOAD_ERROR);
}

void Browser::onInitConfigResponse(const MessageObject& message) {
  if (alreadyInError("onInitConfigResponse")) return;
  kLog.info("instanceId: %s: onInitConfigResponse()", getInstanceId().c_str());
  ApplicationContext& context = *ApplicationContext::GetInstance();
  std::string defaultPanel, visiblePanels, hostPath;
  std::set<std::string> hiddenIds, hiddenNames;
  bool shouldReload = false;
  if (ZetContainerCommonUtils::parsePanelsMetaDataXML(message.xmlData, false, defaultPanel, visiblePanels, hiddenIds,
                                                      shouldReload, hiddenNames, hostPath))
    context.m_hiddenPanels.set(hiddenIds);
  context.getPanelsBLManager()->broadCastMessageToPanels("PanelsMerrowData",
                                                         context.getPanelDataManager()->getMerrowPanelData(), true);
  for (const std::string& name : hiddenNames)
    context.sendAnalytics("TESSEL_PANEL_HIDDEN", {{"PanelName", name}}, "NULL_SUB_CODE");
  reach(CONTAINER_LOAD_COMPLETE);
}

void Browser::onBrowserCallback(const MessageObject& message) {
  const std::string instanceId = getInstanceId();
  const XmlReader payload(message.xmlData);
  const std::string status = payload.text("//loadDetails/status");
  kLog.info("instanceId: %s: onBrowserCallback(): status: %s", instanceId.c_str(), status.c_str());
  const bool fromViewHost = message.sourceID == "OMBRA_UIX";
  if (status == "warning") {
    kLog.warn("instanceId: %s: onBrowserCallback(): ignoring warning", instanceId.c_str());
  } else if (status == "error") {
    const std::string errorURL = payload.text("//loadDetails/errorURL");
    if (fromViewHost && namesHostPage(errorURL)) {
      kLog.error("instanceId: %s: onBrowserCallback(): hostLoadError: errorComponent: host", instanceId.c_str());
      m_error = HOST_LOAD_ERROR;
      sendLifecycleEvent("TESSEL_HOST_LOAD_ERROR", {{"Component_List", "host"}});
      fail(HOST_LOAD_ERROR);
    } else {
      kLog.error("instanceId: %s: onBrowserCallback(): ignoring error: isLocal: %d , errorURL: %s", instanceId.c_str(),
                 1, errorURL.c_str());
    }
  } else if (status == "timeout" && !fromViewHost) {
    // The machine's own time-out; its message has no source.
    kLog.error("instanceId: %s: onBrowserCallback(): handling timeout", instanceId.c_str());
    fail(GENERIC_ERROR);
  }
}
