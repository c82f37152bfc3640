#include <map>
#include <string>

#include "apps/HearthcoreCommonUtils.h"
#include "core/ApplicationContext.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "selfupdate/SelfUpdateUIManager.h"
#include "services/AnalyicsClient.h"
#include "signin/UserProfileData.h"

namespace norvu::Hearthcore {

namespace {

constexpr const char* kProductCode = "VRDQ";
constexpr const char* kProductName = "Norvu Starloom";
constexpr const char* kAutoUpdate = "Auto-Update";

/// One event of the "Init" stage: the start, or with `failure` the fatal error.
struct InitEvent {
  const char* name;
  std::string installerWorkflowId;
  std::string installMode;
  std::string runnelVersion;
  const std::string* errorDescription = nullptr;  // the failure only
  int errorCode = 0;
};

/// The workflow id without its braces; "" for one that is not braced.
std::string contextGuid(const std::string& workflowId) {
  if (workflowId.size() < 3 || workflowId.front() != '{') return "";
  return workflowId.substr(1, workflowId.size() - 2);
}

void sendInitEvent(const InitEvent& event) {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  AnalyicsClient client(&context);
  client.setRunnelInstallerWorkflowID(event.installerWorkflowId);

  const std::string targetVersion = context.m_selfUpdateFeatureValue.get();
  AnalyicsClient::AnalyticsMoreInfo moreInfo;
  moreInfo.installMode = event.installMode;
  moreInfo.runnelVersion = event.runnelVersion;
  moreInfo.versionDownloading = targetVersion;
  moreInfo.versionOnMachine = HearthcoreCommonUtils::getOrrinVersionInstalledOnMachine();
  if (event.errorDescription) moreInfo.errorCode = *event.errorDescription;

  const bool withUI = SelfUpdateStateMachine::getInstance()->m_isUIFlow;
  AnalyicsClient::Attributes attributes;
  if (!withUI) attributes["HeadlessMode"] = "true";

  AnalyicsClient::Attributes ingest{
      {"event.subcategory", withUI ? "Yarrow Update" : "Headless"},
      {"event.workflow", "Bootstrap"},
      {"event.context_guid", contextGuid(event.installerWorkflowId)},
      {"yarrow.countryCode", context.getUserProfile()->field(&UserProfileData::m_countryCode)},
      {"content.id", kProductCode},
      {"content.name", kProductName},
      {"consumer.client_id", kProductCode},
      {"consumer.name", kProductName},
      {"yarrow.runnel_version", event.runnelVersion},
      {"event.type", event.errorDescription ? "error" : "Init"},
      {"event.subtype", event.errorDescription ? "error" : "start"},
      {"source.version", targetVersion},
      {"yarrow.current_version", HearthcoreCommonUtils::getOrrinVersionInstalledOnMachine()},
      {"event.value", std::to_string(context.getSelfUpdateUIManager()->getProgressInfo().percent)},
      {"env.fw.name", event.installMode == kAutoUpdate ? "auto-update" : "user-update"},
      {"consumer.version", targetVersion},
      {"content.version", targetVersion},
      {"env.com.name", "Yarrow"},
  };
  if (event.errorDescription) {
    ingest["event.error_type"] = "Init";
    ingest["event.error_code"] = std::to_string(event.errorCode);
    ingest["event.error_desc"] = *event.errorDescription;
  }
  client.trackIngestEvent(&ingest, "");
  client.trackEvent(event.name, moreInfo, &attributes, "", AnalyicsClient::NULL_SUB_CODE, false);
}

}  // namespace

void HearthcoreCommonUtils::sendInitUpdateAnalytics(std::string installerWorkflowId, std::string installMode,
                                                    std::string runnelVersion) {
  sendInitEvent({.name = AnalyicsClient::TESSEL_SELF_UPDATE_INIT_START,
                 .installerWorkflowId = std::move(installerWorkflowId),
                 .installMode = std::move(installMode),
                 .runnelVersion = std::move(runnelVersion)});
}

void HearthcoreCommonUtils::sendInitFailureAnalytics(std::string installerWorkflowId,
                                                     const std::string& errorDescription, std::string installMode,
                                                     std::string runnelVersion, int errorCode) {
  sendInitEvent({.name = AnalyicsClient::TESSEL_SELF_UPDATE_INIT_FAILURE,
                 .installerWorkflowId = std::move(installerWorkflowId),
                 .installMode = std::move(installMode),
                 .runnelVersion = std::move(runnelVersion),
                 .errorDescription = &errorDescription,
                 .errorCode = errorCode});
}

void HearthcoreCommonUtils::sendSelfUpdateActionAnalytics(const SelfUpdateAction& action) {
  AnalyicsClient::AnalyticsMoreInfo moreInfo;
  switch (action) {
    case kUpdateNow: moreInfo.actionAtUpdatePrompt = "UpdateNow"; break;
    case kQuit: moreInfo.actionAtUpdatePrompt = "Quit"; break;
    default: return;
  }
  AnalyicsClient(ApplicationContext::GetInstance())
      .trackEvent(AnalyicsClient::TESSEL_BOOTSTRAP_SELF_UPDATE_ACTION, moreInfo, nullptr, "",
                  AnalyicsClient::NULL_SUB_CODE, false);
}

}  // namespace norvu::Hearthcore
