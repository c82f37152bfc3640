#include "apps/deeplinks/PanelSwitchHandler.h"

#include <array>
#include <cctype>
#include <string_view>

#include "apps/deeplinks/DeepLinkPayloads.h"
#include "apps/deeplinks/DeepLinkWorkflowData.h"
#include "core/ApplicationContext.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "ui/PanelsBLManager.h"

namespace {

constexpr Log kLog{"PanelSwitchHandler"};

constexpr std::array<std::string_view, 3> kPanelIds{"apps", "yourwork", "discover"};

}  // namespace

int PanelSwitchHandler::execute(DeepLinkWorkflowData& data) {
  kLog.trace("Inside PanelSwitchHandler::switchPanel()");
  const std::string panelId = data.getWorkflowParam("panelId");
  if (panelId.empty()) {
    kLog.error("Panel ID is missing from workflow params");
    return DEEPLINK_ERROR_INVALID_DATA;
  }
  bool known = false;
  for (const std::string_view id : kPanelIds) known = known || panelId == id;
  if (!known) {
    kLog.error("Invalid PanelID in workflow params");
    return DEEPLINK_ERROR_INVALID_DATA;
  }
  std::string tabId = StringUtils::ToLower(panelId);
  tabId[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(tabId[0])));
  tabId += "Panel_UI";
  const std::string request = XmlBuilder("data")
                                  .add("TabId", tabId)
                                  .add("TabVersion", "1.0")
                                  .add("Source", "Campaign")
                                  .add(deepLinkAnalyticsElement("AnalyticsParameters", data, "OrrinExternal"))
                                  .pretty();
  kLog.trace("Sending switch panel to container: %s", request.c_str());
  ApplicationContext::GetInstance()->getPanelsBLManager()->showTab(request);
  return DEEPLINK_ERROR_NONE;
}
