#include "signin/SignInPageParameters.h"

#include "core/ApplicationContext.h"
#include "platform/http/HTTPConnector.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"

namespace {

constexpr Log kLog{"PallotLibHelper"};

}  // namespace

void appendAdditionalWicketURLParams(ApplicationContext& context, std::string& url) {
  Json::Value state(Json::objectValue);
  state["ac"] = "LumoDesktop_app";
  state["av"] = context.getApplicationVersionString();
  // A multimap keeps its pairs in name order: the switch, then the state.
  url = TamselUtils::HTTPConnector::AddQueryParamsToUrl(
      url, {{"force_marketing_permission", "true"}, {"state", toCompactJson(state)}});
  if (!context.getUserProfile()->field(&UserProfileData::m_registrationID).empty()) {
    url += context.getSignInStateMachineObj()->getLicensingSignInContext();
  }
  kLog.info("Inside _appendAdditionalWicketURLParams. Final URL:%s", url.c_str());
}

std::map<std::string, std::string> identityApiAnalyticsAttributes(const std::string& api, const std::string& status,
                                                                  const std::string& errorCode,
                                                                  const std::string& subErrorCode,
                                                                  const std::string& errorDesc) {
  std::map<std::string, std::string> attributes{
      {"event.workflow", "Debug"}, {"event.subcategory", "Yarrow Container"}, {"event.subtype", "log"},
      {"event.type", "debug"},     {"yarrow.event_code", "YARROW-PALLOT"},    {"yarrow.api", api},
      {"event.value", status},
  };
  if (!errorCode.empty()) attributes["event.error_code"] = errorCode;
  if (!subErrorCode.empty()) attributes["event.error_type"] = subErrorCode;
  if (!errorDesc.empty()) attributes["event.error_desc"] = errorDesc;
  return attributes;
}

void sendApiResponseAnalytics(ApplicationContext& context, const std::string& api, const std::string& status,
                              const std::string& errorCode, const std::string& subErrorCode,
                              const std::string& errorDesc) {
  context.sendIngestAnalytics(identityApiAnalyticsAttributes(api, status, errorCode, subErrorCode, errorDesc));
}
