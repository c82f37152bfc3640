#include "apps/deeplinks/RouteToPathHandler.h"

#include <vector>

#include "apps/HearthcoreCommonUtils.h"
#include "apps/deeplinks/DeepLinkPayloads.h"
#include "apps/deeplinks/DeepLinkWorkflowData.h"
#include "core/ApplicationContext.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "ui/PanelsBLManager.h"

namespace {

constexpr Log kLog{"RouteToPathWorkflowHandler"};

using norvu::Hearthcore::HearthcoreCommonUtils;

}  // namespace

int RouteToPathHandler::execute(DeepLinkWorkflowData& data) {
  kLog.trace("Executing workflow: routeToPath");
  std::string path = data.getWorkflowParam("routePath");
  if (path.empty()) path = data.getWorkflowParam("path");
  if (path.empty()) {
    kLog.error("Path parameter is missing from workflow metadata");
    return DEEPLINK_ERROR_INVALID_DATA;
  }
  StringUtils::GetURLDecodedString(path);

  if (HearthcoreCommonUtils::isStarloomRunning()) {
    std::vector<std::string> routes;
    StringUtils::SplitStrings(routes, path, "{|}");
    // Each route, empty ones included, is one element of its own, in order.
    XmlBuilder request("data");
    for (const std::string& route : routes) request.add("RoutePath", route);
    request.add("Source", "Campaign").add(deepLinkAnalyticsElement("AnalyticsParameters", data, "OrrinExternal"));
    PanelsBLManager& panels = *ApplicationContext::GetInstance()->getPanelsBLManager();
    panels.showWindow();
    panels.routeToPath(request.pretty());
    return DEEPLINK_ERROR_NONE;
  }

  std::string encoded = path;
  StringUtils::GetURLEncodedString(encoded);
  // Message threads copy the record meanwhile: read the parameter without adding it.
  const std::vector<std::string> arguments{"--workflow=" + data.getWorkflowParam("workflow"), "--routePath=" + encoded};
  if (!HearthcoreCommonUtils::launchStarloom(arguments, true, {})) {
    kLog.error("The desktop app could not be launched on the route");
    return DEEPLINK_ERROR_APP_LAUNCH_FAILED;
  }
  return DEEPLINK_ERROR_NONE;
}
