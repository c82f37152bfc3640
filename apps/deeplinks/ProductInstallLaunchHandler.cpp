#include "apps/deeplinks/ProductInstallLaunchHandler.h"

#include "apps/deeplinks/DeepLinkPayloads.h"
#include "apps/deeplinks/DeepLinkWorkflowData.h"
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "ui/PanelsBLManager.h"

namespace {

constexpr Log kLog{"ProductInstallLaunchHandler"};

bool isAppsPanelAvailable(ApplicationContext& context) {
  const bool masked = context.m_maskedPanels.with([](const auto& names) { return names.contains("appspanel"); });
  const bool hidden = context.m_hiddenPanels.with(
      [](const auto& names) { return names.contains("appspanel") || names.contains("appspanel_bl"); });
  return !masked && !hidden;
}

}  // namespace

int ProductInstallLaunchHandler::execute(DeepLinkWorkflowData& data) {
  const std::string sapCode = data.getWorkflowParam("sapCode");
  std::string minVersion = data.getWorkflowParam("minVersion");
  if (minVersion.empty()) minVersion = data.getWorkflowParam("version");
  kLog.trace("Starting install of product: %s", sapCode.c_str());
  if (sapCode.empty()) {
    kLog.error("Sap code is missing from workflow metadata");
    return DEEPLINK_ERROR_INVALID_DATA;
  }
  if (minVersion.empty()) kLog.warn("Min version is missing from workflow metadata");

  ApplicationContext& context = *ApplicationContext::GetInstance();
  if (!isAppsPanelAvailable(context)) {
    kLog.error("AppsPanel is hidden or masked on the machine, workflow is not valid for the user");
    return DEEPLINK_ERROR_APPS_PANEL_HIDDEN;
  }
  const bool forDocument = data.m_workflowType == WORKFLOW_TYPE_OPEN_DOCUMENT;
  if (!forDocument) {
    context.getPanelsBLManager()->showTab(
        XmlBuilder("data").add("TabId", "AppsPanel_UI").add("TabVersion", "1.0").pretty());
  }

  // Message threads copy the record meanwhile: read the parameter without adding it.
  const std::string type = data.getWorkflowParam("workflow") == "launch" ? "launch" : "install";
  XmlBuilder analytics("analyticsParams");
  analytics.add("campaignType", type).addUnlessEmpty("campaignMinVersion", minVersion);
  analytics.add("campaignKey", data.m_campaignKey).addAll(data.m_additionalAnalyticsParams);
  const std::string request = XmlBuilder("data")
                                  .add("sapCode", sapCode)
                                  .addUnlessEmpty("minVersion", minVersion)
                                  .add("autoLaunchProduct", forDocument ? "false" : "true")
                                  .add("type", type)
                                  .add(analytics)
                                  .pretty();
  kLog.trace("Sending message to Apps panel to install product: %s", request.c_str());

  MessageObject message;
  message.message = "ExecuteProductCampaign";
  message.targetID = "AppsPanel_BL";
  message.xmlData = request;
  context.getExternalGateway()->sendAsyncMessageToApplet(message);
  return DEEPLINK_ERROR_NONE;
}
