#include <array>
#include <utility>

#include "core/ApplicationContext.h"
#include "platform/logging/Log.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/AnalyicsClient.h"

namespace {

const Log kLog("SelfUpdateStateMachine");

constexpr auto kErrorDescriptions = std::to_array<std::pair<SelfUpdateErrorStates, const char*>>({
    {SU_ERROR_SERVICE_CONFIG, "Update detection disabled due to ServiceConfig"},
    {SU_ERROR_INVALID_ACCESS_TOKEN, "Update detection failed due to invalid access token"},
    {SU_ERROR_PACKAGE_SERVICE_CALL, "Update detection failed due to package service call failure"},
    {SU_ERROR_EMPTY_APPLICATION_XML, "Update detection failed due to empty applicationXML"},
    {SU_ERROR_VERSION_MISMATCH,
     "Update detection failed due to version mismatch between appXML version & queried version"},
    {SU_ERROR_MARL_CHECK_FAILED, "Update detection failed due to Marl failure"},
    {SU_ERROR_INVALID_MARL_OUTPUT, "Update detection failed due to invalid Marl output"},
    {SU_ERROR_CONTAINER_BUSY, "Update detection failed due to container/panel being busy"},
    {SU_ERROR_UI_LAUNCH_FAILED, "Update detection failed due to failure in launching UI for SelfUpdate"},
});

std::string describe(SelfUpdateErrorStates error) {
  for (const auto& [state, text] : kErrorDescriptions) {
    if (state == error) return text;
  }
  return "";
}

}  // namespace

bool SelfUpdateStateMachine::sendSelfUpdateDisabledAnalytics(SelfUpdateErrorStates error, const int& subCode,
                                                             const std::map<std::string, std::string>& extra) {
  kLog.info("SelfUpdateStateMachine::sendSelfUpdateDisabledAnalytics | ErrorCode:%d SubErrorCode:%d",
            static_cast<int>(error), subCode);
  AnalyicsClient::Attributes event{{"event.workflow", "Bootstrap"},
                                   {"event.subcategory", "Yarrow update"},
                                   {"event.type", "detect"},
                                   {"event.subtype", "error"},
                                   {"event.error_code", std::to_string(static_cast<int>(error))},
                                   {"event.error_desc", describe(error)},
                                   {"yarrow.sub_error_code", std::to_string(subCode)}};
  for (const auto& [key, value] : extra) event[key] = value;
  AnalyicsClient(ApplicationContext::GetInstance()).trackIngestEvent(&event, "debug");
  return true;
}

void SelfUpdateStateMachine::selfUpdateReasonAnalytics(const std::string& reasonCode, const std::string& version,
                                                       const std::string& release) {
  const AnalyicsClient::Attributes event{{"event.workflow", "Debug"},
                                         {"event.subcategory", "Yarrow Container"},
                                         {"event.type", "info"},
                                         {"event.subtype", "log"},
                                         {"yarrow.event_code", "yarrow-self-update"},
                                         {"yarrow.self_update_version", version},
                                         {"yarrow.self_update_release", release},
                                         {"yarrow.self_update_reason_code", reasonCode}};
  AnalyicsClient(ApplicationContext::GetInstance()).trackIngestEvent(&event, "");
}
