#include "signin/identity/TollanLibHelper.h"

#include <json/value.h>

#include <vector>

#include "core/ApplicationContext.h"
#include "platform/http/HTTPConnector.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "signin/identity/PallotLibHelper.h"
#include "signin/identity/TollanEnv.h"

namespace {

constexpr Log kLog{"TollanLibHelper"};

constexpr int kTimeoutSeconds = 30;
constexpr const char* kGrantType = "bearer_authorization_code_device";
constexpr const char* kDeviceTokenScope = "allow_ac_dt_exchange";
// The redirect URI is the same for every environment; the request takes the production entry.
constexpr const char* kRedirectEnvironment = "PROD";

/// A value of a form body or a query, percent-encoded so that no value can add a field.
std::string formValue(std::string text) {
  if (StringUtils::GetURLEncodedString(text)) return text;
  // Text that is not UTF-8 is still encoded, byte by byte.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    encoded += '%';
    encoded += kHex[byte >> 4];
    encoded += kHex[byte & 0x0F];
  }
  return encoded;
}

/// Each scope name encoded, the commas between them kept.
std::string formScope(const std::string& scope) {
  std::vector<std::string> names;
  StringUtils::SplitStrings(names, scope, ",");
  for (std::string& name : names) name = formValue(name);
  return StringUtils::CombineStrings(names, ",");
}

/// Sends `request` with the context's proxy credentials; the body of the answer goes to `answer`.
unsigned int send(const TamselUtils::HTTPRequest& request, std::string& answer) {
  TamselUtils::HTTPConnector connector;
  connector.setLogger(nullptr);
  std::string user;
  std::string password;
  ApplicationContext::GetInstance()->getProxyCrendentials(user, password);
  connector.setProxyCredentials(StringUtils::NativeToUTF8(user), StringUtils::NativeToUTF8(password));
  return connector.sendHTTPRequest(request, nullptr, answer);
}

}  // namespace

std::string TollanLibHelper::scopeText(const std::string& env) {
  const std::string list = TollanEnv::m_scope.value(env);
  return list.empty() ? kDeviceTokenScope : list + "," + kDeviceTokenScope;
}

std::string TollanLibHelper::delegatedPathAndQuery(const std::string& env, const std::string& locale,
                                                   const std::string& appVersion, const std::string& signInContext) {
  Json::Value state(Json::objectValue);
  state["ac"] = "LumoDesktop_app";
  state["av"] = appVersion;
  // The state goes as JSON text; the transport encodes what a URL cannot hold.
  std::string query = TollanEnv::endpointDelegated;
  query += "?client_id=" + TollanEnv::m_delegated_client_id.value(env);
  query += "&state=" + toCompactJson(state);
  // The host's locale is a value, never query syntax.
  query += "&locale=" + formValue(locale);
  query += "&response_type=code";
  query += "&scope=" + scopeText(env);
  query += std::string("&grant_type=") + kGrantType;
  query += "&redirect_uri=" + TollanEnv::m_redirect_uri.value(kRedirectEnvironment) + "/";
  query += "&force_marketing_permission=true";
  query += signInContext;
  return query;
}

std::string TollanLibHelper::deviceTokenFormBody(const std::string& env, const std::string& deviceId,
                                                 const std::string& authCode) {
  std::string body = "client_id=" + formValue(TollanEnv::m_delegated_client_id.value(env));
  body += "&client_secret=" + formValue(TollanEnv::m_delegated_client_secret.value(env));
  body += std::string("&grant_type=") + kGrantType;
  body += "&device_id=" + formValue(deviceId);
  body += "&code=" + formValue(authCode);
  body += "&scope=" + formScope(scopeText(env));
  return body;
}

unsigned int TollanLibHelper::constructTollanEndpointDelegated(const std::string& env, const std::string& locale,
                                                               std::string& internalUrl, std::string& externalUrl) {
  ApplicationContext* context = ApplicationContext::GetInstance();
  std::string signInContext;
  if (!context->getUserProfile()->field(&UserProfileData::m_registrationID).empty()) {
    signInContext = context->getSignInStateMachineObj()->getLicensingSignInContext();
  }
  const std::string pathAndQuery =
      delegatedPathAndQuery(env, locale, context->getApplicationVersionString(), signInContext);

  TamselUtils::HTTPRequest request;
  request.server = "https://" + TollanEnv::m_delegated_server.value(env);
  request.path = pathAndQuery;
  request.method = "GET";
  request.timeout = kTimeoutSeconds;
  std::string answer;
  const unsigned int result = send(request, answer);
  if (result == TamselUtils::HTTP_SUCCESS) {
    kLog.info("Response from Tollan delegate service: %s", answer.c_str());
    Json::Value root;
    if (parseJson(StringUtils::NativeToUTF8(answer), root)) {
      // Only a page's address is one: the sign-in view is never handed other text to load.
      const JsonView urls(root);
      for (const auto& [name, url] : {std::pair{"internal_url", &internalUrl}, {"external_url", &externalUrl}}) {
        if (urls[name].isString() && isWebPageUrl(urls[name].asString())) {
          *url = StringUtils::UTF8ToNative(urls[name].asString());
        }
      }
    }
  } else {
    kLog.error("Tollan delegate service request failed, HTTPConnector error code: %d", static_cast<int>(result));
  }
  kLog.trace("constructTollanEndpointDelegated => %s", pathAndQuery.c_str());
  return result;
}

unsigned int TollanLibHelper::getDeviceTokenFromAuthCode(const std::string& env, const std::string& deviceId,
                                                         const std::string& authCode, std::string& token) {
  TamselUtils::HTTPRequest request;
  request.server = "https://" + TollanEnv::m_tollan_server.value(env);
  request.path = TollanEnv::endpointToken;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = deviceTokenFormBody(env, deviceId, authCode);
  request.timeout = kTimeoutSeconds;
  std::string answer;
  const unsigned int result = send(request, answer);
  if (result != TamselUtils::HTTP_SUCCESS) {
    kLog.error("Tollan authCode to deviceToken service request failed, HTTPConnector error code: %d",
               static_cast<int>(result));
    return result;
  }
  // Not the body: it carries the device token.
  kLog.info("Response from Tollan authCode to deviceToken service");
  Json::Value root;
  if (!parseJson(StringUtils::NativeToUTF8(answer), root)) return result;
  const JsonView reply(root);
  if (reply["token_type"].isString() && reply["token_type"].asString() == "device_token" &&
      reply["device_token"].isString()) {
    token = StringUtils::UTF8ToNative(reply["device_token"].asString());
  }
  return result;
}
