#include "core/workflows/InitStats.h"

#include <array>
#include <utility>

#include "core/ApplicationContext.h"
#include "platform/xml/XMLParser.h"

namespace {

// Statistic name, then the field it is sent as.
constexpr std::array<std::pair<const char*, const char*>, 10> kStatFields{{
    {"source", "yarrow.init_stats_source"},
    {"tidewellRunningState", "yarrow.tidewell_running_state"},
    {"tidewellInstalledVersion", "yarrow.tidewell_installed_version"},
    {"tidewellCrailLaunchStatus", "yarrow.tidewell_crail_launch_status"},
    {"isTidewellDeploymentRunning", "yarrow.is_tidewell_deployment_running"},
    {"deploymentRunningList", "yarrow.deployment_running_list"},
    {"tidewellPingMissCount24hr", "yarrow.tidewell_ping_miss_count_24hr"},
    {"installedAppsList", "yarrow.installed_apps_list"},
    {"signinState", "yarrow.signin_state"},
    {"autoUpdateState", "yarrow.auto_update_state"},
}};

}  // namespace

void sendInitStatsAnalytics(const std::string& source) {
  TamselUtils::XMLParser parser;
  std::string payload;
  if (parser.initWithXMLString("<source/>")) {
    parser.setValueForXQuery("//source", source);
    parser.getXMLString(payload);
  }
  ApplicationContext::GetInstance()->sendAsyncMessageToHearthcore("SendInitStats", payload, false);
}

void sendInitStatsIngestAnalytics(std::map<std::string, std::string> stats) {
  std::map<std::string, std::string> fields{
      {"event.workflow", "Debug"}, {"event.subcategory", "Yarrow Container"},  {"event.subtype", "log"},
      {"event.type", "info"},      {"yarrow.event_code", "yarrow_init_stats"},
  };
  for (const auto& [name, field] : kStatFields) fields[field] = stats[name];
  ApplicationContext::GetInstance()->sendIngestAnalytics(fields);
}
