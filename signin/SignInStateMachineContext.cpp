#include <vector>

#include "core/ApplicationContext.h"
#include "core/PrefsManagerWrapper.h"
#include "os/Settings.h"
#include "platform/http/HTTPConnector.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlReader.h"
#include "services/AnalyicsClient.h"
#include "signin/SignInStateMachine.h"
#include "signin/TollanEnv.h"
#include "signin/UserProfileData.h"

namespace {

constexpr Log kLog{"SignInStateMachine"};

constexpr const char* kSignInContextPath = "/signinparams/v1";
constexpr const char* kSignInContextFailure = "TESSEL_SIGN_IN_PARAMS_API_FAILURE";
constexpr int kSignInContextTimeoutSeconds = 10;

std::string encoded(std::string text) {
  StringUtils::GetURLEncodedString(text);
  return text;
}

/// Each scope name encoded, the commas between them kept.
std::string encodedScope(const std::string& scope) {
  std::vector<std::string> names;
  StringUtils::SplitStrings(names, scope, ",");
  for (std::string& name : names) name = encoded(name);
  return StringUtils::CombineStrings(names, ",");
}

}  // namespace

// Context values of the command line.

void SignInStateMachine::resetConflictAnalyticsParams() {
  m_contextUserGuid.set("");
  m_contextComName.set("");
  m_contextSvcName.set("");
}

void SignInStateMachine::sendConflictUserGuidAnalytics() {
  if (m_currentState != SIGNED_IN_STATE || m_userProfile->getUserID().empty()) return;
  const std::string comName = getContextComName();
  const AnalyicsClient::Attributes attributes{
      {"event.workflow", "Internal"},
      {"event.subcategory", "Dunmore"},
      {"event.type", "switch"},
      {"event.subtype", "user"},
      {"event.value", getContextUserGuid()},
      {"env.com.name", comName.empty() ? "Yarrow" : comName + ":Yarrow"},
      {"env.svc.name", getContextSvcName()},
  };
  AnalyicsClient(m_appContext).trackIngestEvent(&attributes, "");
  resetConflictAnalyticsParams();
}

// The sign-in page's screens.

void SignInStateMachine::handleSwitchToTollanScreen(const std::string& /*screenId*/, const std::string& messageXml) {
  std::string screen;
  const XmlReader message(messageXml);
  if (message) screen = message.text("//msgData/data");
  m_currentTollanScreen.set(screen);

  AnalyicsClient::AnalyticsMoreInfo moreInfo;
  if (screen == "create") {
    moreInfo.signInActionTaken = "Create_Norvu_ID";
  } else if (screen == "forgotPass_form") {
    moreInfo.signInActionTaken = "ForgotPWD";
  } else {
    return;
  }
  AnalyicsClient(m_appContext)
      .trackEvent(AnalyicsClient::TESSEL_SIGN_IN_ACTION, moreInfo, nullptr, "", AnalyicsClient::NULL_SUB_CODE, false);
}

// The jump-token body. Every value a caller passes is encoded, so that none can add a field; the scope keeps its
// commas.

std::string SignInStateMachine::constructTollanJumpURLBody(const UserProfileData& profile, const std::string& env,
                                                           const std::string& targetClientId,
                                                           const std::string& redirectUri, const std::string& scope,
                                                           const std::string& responseType, const std::string& locale) {
  std::string redirect = redirectUri;
  if (const auto mark = redirect.find('?'); mark == std::string::npos) {
    redirect += "?";
  } else if (mark != redirect.size() - 1) {
    redirect += "&";
  }
  redirect += "mv=product&mv2=tessel";

  const std::string clientId = TollanEnv::m_client_id.value(env);
  std::string body = "bearer_token=" + profile.getAccessToken();
  body += "&target_client_id=" + encoded(targetClientId.empty() ? clientId : targetClientId);
  body += "&target_redirect_uri=" + encoded(redirect);
  body += "&target_scope=" + encodedScope(scope.empty() ? TollanEnv::m_scope.value(env) : scope);
  body += "&target_response_type=" + encoded(responseType.empty() ? "device" : responseType);
  body += "&locale=" + encoded(locale);
  body += "&client_id=" + encoded(clientId);
  return body;
}

// The sign-in context parameters of the licensing service.

std::string SignInStateMachine::getLicensingSignInContext() {
  const std::string registrationId = m_userProfile->field(&UserProfileData::m_registrationID);
  if (registrationId.empty()) return "";

  const std::string fallback = "https://" + os::settings()->signInContextHost + kSignInContextPath;
  std::string url = m_appContext->getPrefsManager()->getNamespaceProperty(
      "tessel.container", "LicensingSignInContextServiceUrl", fallback.c_str());
  if (url.find("https://") != std::string::npos) url.erase(0, 8);
  const auto slash = url.find('/');
  const std::string host = slash == std::string::npos ? "" : url.substr(0, slash);
  const std::string path = slash == std::string::npos ? "" : url.substr(slash);

  const std::string clientId = TollanEnv::m_client_id.value(m_appContext->m_identityEnvironment.get());
  Json::Value request(Json::objectValue);
  request["regID"] = registrationId;
  TamselUtils::HTTPRequest httpRequest;
  httpRequest.server = "https://" + host;
  httpRequest.path = path;
  httpRequest.method = "POST";
  httpRequest.headers = {{"X-Api-Key", clientId}, {"Content-Type", "application/json"}, {"Accept", "application/json"}};
  httpRequest.body = toFastJson(request);
  httpRequest.timeout = kSignInContextTimeoutSeconds;

  TamselUtils::HTTPConnector connector;
  connector.setLogger(nullptr);
  std::string proxyUser;
  std::string proxyPassword;
  m_appContext->getProxyCrendentials(proxyUser, proxyPassword);
  connector.setProxyCredentials(StringUtils::NativeToUTF8(proxyUser), StringUtils::NativeToUTF8(proxyPassword));

  std::string answer;
  const int result = connector.sendHTTPRequest(httpRequest, nullptr, answer);
  if (result != TamselUtils::HTTP_SUCCESS) {
    kLog.warn("getLicensingSignInContext: Error in fetching licensing sign-in context from service = %d", result);
    m_appContext->sendAnalytics(kSignInContextFailure, {{"Error_Code", std::to_string(result)}},
                                AnalyicsClient::NULL_SUB_CODE);
    return "";
  }
  Json::Value root;
  if (!parseJson(answer, root)) {
    kLog.warn("getLicensingSignInContext: the answer of the sign-in params service is not JSON");
    m_appContext->sendAnalytics(kSignInContextFailure, {{"Error_Code", "InvalidJson"}}, AnalyicsClient::NULL_SUB_CODE);
    return "";
  }
  std::string query = JsonView(root)["queryParam"].asString();
  if (!query.empty() && query.front() != '&') query.insert(0, "&");
  return query;
}
