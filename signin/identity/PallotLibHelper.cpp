#include "signin/identity/PallotLibHelper.h"

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/SignInPageParameters.h"
#include "signin/SignInStateMachine.h"
#include "signin/UserProfileData.h"
#include "signin/identity/IdentityProfile.h"

namespace {

constexpr Log kLog{"PallotLibHelper"};

constexpr const char* kExtensionApplet = "PallotWrapper_CoreExt";
constexpr const char* kExtensionVersion = "1.0";
constexpr const char* kRequestMessage = "PALLOTW_REQUEST_MSG";
constexpr const char* kLibraryApplet = "ZetHearth_core";

// The extension's error numbers, as `subErrorCode` carries them.
constexpr int kRetryableErrors[] = {102, 105, 106, 107, 108, 324, 503};
constexpr int kHttpErrors[] = {105, 106, 107, 108, 324};
constexpr int kProxyErrors[] = {103};

template <std::size_t N>
bool isPallotErrorAmong(const PallotWResponse& response, const int (&numbers)[N]) {
  if (response.errorCode != PallotWErrorCode::kPallotError) return false;
  const int number = StringUtils::NativeStringToInt(response.subErrorCode);
  for (const int candidate : numbers) {
    if (candidate == number) return true;
  }
  return false;
}

void logStatus(const char* operation, const PallotWResponse& answer) {
  kLog.info("Inside %s. Status:'%s' %s", operation, answer.status.c_str(), pallotWErrorString(answer).c_str());
}

}  // namespace

std::string PallotWResponse::dataValue(const std::string& key) const {
  const auto found = data.find(key);
  return found == data.end() ? std::string() : found->second;
}

std::string pallotWErrorString(const PallotWResponse& response) {
  if (response.status != "failure") return "";
  if (response.errorCode == PallotWErrorCode::kPallotError) {
    return "ErrorCode:'" + response.errorCode + "' PALLOTErrorCode:'" + response.subErrorCode + "' ErrorDesc:'" +
           response.errorDesc + "'";
  }
  return "ErrorCode:'" + response.errorCode + "' ErrorDesc:'" + response.errorDesc + "'";
}

PallotLibHelper::PallotLibHelper(ApplicationContext* context) : m_appContext(context) {}

// The channel.

PallotWResponse PallotLibHelper::_sendRequestMessageToPallotW(const std::string& api, bool isAsync,
                                                              const std::map<std::string, std::string>& params,
                                                              bool enableLog) {
  kLog.info("Inside _sendRequestMessageToPallotW: API: %s", api.c_str());
  PallotWResponse result("failure", api);
  const std::string id = StringUtils::GUIDString();
  // A std::map keeps the parameters in ascending byte order of their names, as the extension expects.
  const std::string xml =
      XmlBuilder("request").add("id", id).add("api", api).add(XmlBuilder("params").addAll(params)).pretty();
  if (xml.empty()) {
    kLog.error("Inside _sendRequestMessageToPallotW: cannot write the request of API %s", api.c_str());
    result.errorCode = PallotWErrorCode::kXmlFailure;
    return result;
  }
  // Before the send: the host may deliver the answer before the send returns.
  if (isAsync) m_awaitedIds.with([&](auto& awaited) { awaited[api] = id; });

  const std::string reply = sendToApplet(kExtensionApplet, kExtensionVersion, kRequestMessage, xml, isAsync, enableLog);
  // The reply is not logged: it may carry profiles, tokens and proxy credentials.
  kLog.info("Inside _sendRequestMessageToPallotW: Received response");

  if (isAsync) {
    result.status = "success";
    return result;
  }
  return parsePallotWResponseXML(reply, api);
}

PallotWResponse PallotLibHelper::parsePallotWResponseXML(const std::string& xml, const std::string& api) {
  PallotWResponse response("failure", api);
  if (xml.empty()) {
    kLog.error("Inside parsePallotWResponseXML: Received empty XML: '%s'", xml.c_str());
    response.errorCode = PallotWErrorCode::kMessageFailure;
    return response;
  }
  const XmlReader answer(xml);
  if (!answer) {
    // Not the text itself: it may carry tokens or credentials.
    kLog.error("Inside parsePallotWResponseXML: the answer is not well-formed XML");
    response.errorCode = PallotWErrorCode::kInvalidResponseXML;
    return response;
  }
  answer.read("//response/id", response.id);
  answer.read("//response/api", response.api);
  answer.read("//response/status", response.status);
  response.data = answer.node("//response/data").childTexts();
  answer.read("//response/errorCode", response.errorCode);
  answer.read("//response/subErrorCode", response.subErrorCode);
  answer.read("//response/errorDesc", response.errorDesc);
  answer.read("//response/targetAppletID", response.targetAppletID);
  answer.read("//response/targetAppletVersion", response.targetAppletVersion);
  if (response.api.empty()) response.api = api;
  return response;
}

std::string PallotLibHelper::sendToApplet(const std::string& targetId, const std::string& targetVersion,
                                          const std::string& name, const std::string& xml, bool isAsync,
                                          bool enableLog) {
  const ExternalGateway* gateway = m_appContext->getExternalGateway();
  MessageObject message;
  message.targetType = "Applet";
  message.targetID = targetId;
  message.targetVersion = targetVersion;
  message.sourceID = kLibraryApplet;
  message.sourceVersion = gateway->getAppletVersion();
  message.sourceInstanceID = gateway->getAppletInstanceID();
  message.message = name;
  message.xmlData = xml;
  message.isAsync = isAsync;
  message.enableLog = enableLog;
  return gateway->sendMessage(message);
}

bool PallotLibHelper::isRetryableError(const PallotWResponse& response) {
  return isPallotErrorAmong(response, kRetryableErrors);
}

bool PallotLibHelper::isHttpError(const PallotWResponse& response) {
  return isPallotErrorAmong(response, kHttpErrors);
}

bool PallotLibHelper::isProxyError(const PallotWResponse& response) {
  return isPallotErrorAmong(response, kProxyErrors);
}

// The requests.

void PallotLibHelper::getWicketURL(bool primer) {
  m_wicketURL.set("");
  kLog.info("Inside getWicketURL");
  if (!primer) {
    _sendRequestMessageToPallotW("GetWicketURL", true, {}, true);
    return;
  }
  kLog.info("Inside getWicketURL: priming the extension's sign-in workflow for a later device token");
  _sendRequestMessageToPallotW("GetWicketURL", false, {}, true);
}

void PallotLibHelper::getTollanProfile(bool /*unused*/) {
  _sendRequestMessageToPallotW("GetTollanProfile", true, {}, false);
}

void PallotLibHelper::storeDeviceToken(const std::string& deviceToken) {
  _sendRequestMessageToPallotW("StoreDeviceToken", true, {{"deviceToken", deviceToken}}, false);
}

void PallotLibHelper::signOut() {
  _sendRequestMessageToPallotW("SignOut", true, {}, true);
}

bool PallotLibHelper::getCurrentUserGUID(std::string& guid, PallotWResponse* answerOut) {
  kLog.info("Inside getCurrentUserGUID");
  const PallotWResponse answer = _sendRequestMessageToPallotW("GetCurrentUserGUID", false, {}, true);
  if (answer.succeeded()) {
    guid = answer.dataValue("userGUID");
    kLog.info("Inside getCurrentUserGUID. UserGUID %s", guid.c_str());
  } else {
    sendApiResponseAnalytics(answer);
    logStatus("getCurrentUserGUID", answer);
  }
  if (answerOut) *answerOut = answer;
  return true;
}

bool PallotLibHelper::hasDeviceToken() {
  kLog.info("Inside hasDeviceToken");
  const PallotWResponse answer = _sendRequestMessageToPallotW("HasDeviceToken", false, {}, true);
  bool present = false;
  if (answer.succeeded()) {
    present = answer.dataValue("deviceTokenPresent") == "true";
    kLog.info(present ? "Inside hasDeviceToken : device token present"
                      : "Inside hasDeviceToken : device token not present");
  } else {
    sendApiResponseAnalytics(answer);
    kLog.info("Inside hasDeviceToken failed to get response");
  }
  logStatus("hasDeviceToken", answer);
  return present;
}

bool PallotLibHelper::getDeviceDetails(UserProfileData* profile, bool force) {
  kLog.info("Inside getDeviceDetails: IsForceRefresh: %d", force ? 1 : 0);
  if (!force && hasDeviceIdAndName(*profile)) {
    kLog.info("Inside getDeviceDetails | Device details are present. Ignoring API call");
    return true;
  }
  const PallotWResponse answer = _sendRequestMessageToPallotW("GetDeviceDetails", false, {}, true);
  sendApiResponseAnalytics(answer);
  setDeviceDetails(*profile, answer.dataValue("deviceID"), answer.dataValue("deviceName"),
                   answer.dataValue("registrationID"), answer.dataValue("tollanDeviceID"));
  logStatus("getDeviceDetails", answer);
  return answer.status != "failure";
}

bool PallotLibHelper::getProxyCredentials(std::string& user, std::string& password) {
  kLog.info("Inside getProxyCredentials");
  const PallotWResponse answer = _sendRequestMessageToPallotW("GetProxyCredentials", false, {}, false);
  sendApiResponseAnalytics(answer);
  const bool ok = answer.succeeded();
  if (ok) {
    user = answer.dataValue("proxyUser");
    password = answer.dataValue("proxyPass");
    kLog.info("Inside getProxyCredentials. IsProxyUserEmpty %d IsProxyPassEmpty %d", user.empty() ? 1 : 0,
              password.empty() ? 1 : 0);
  } else {
    kLog.info("Inside getProxyCredentials failed to get proxy");
  }
  logStatus("getProxyCredentials", answer);
  return ok;
}

bool PallotLibHelper::storeProxyCredentials(const std::string& user, const std::string& password, bool saveOnDisk) {
  kLog.info("Inside storeProxyCredentials");
  const PallotWResponse answer = _sendRequestMessageToPallotW(
      "StoreProxyCredentials", false,
      {{"proxyUser", user}, {"proxyPass", password}, {"saveOnDisk", saveOnDisk ? "true" : "false"}}, false);
  sendApiResponseAnalytics(answer);
  const bool ok = answer.succeeded();
  kLog.info(ok ? "Inside storeProxyCredentials sucessfully stored" : "Inside storeProxyCredentials fail to store");
  logStatus("storeProxyCredentials", answer);
  return ok;
}

// The callbacks.

bool isWebPageUrl(const std::string& text) {
  const std::string lower = StringUtils::ToLower(text);
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (!lower.starts_with(scheme)) continue;
    // The host follows any user information and comes before any port.
    std::string_view authority = std::string_view(lower).substr(scheme.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return !authority.empty() && authority.front() != ':';
  }
  return false;
}

bool PallotLibHelper::getWicketUrlCallback(const PallotWResponse& answer) {
  if (answer.succeeded()) {
    std::string url = answer.dataValue("wicketURL");
    if (!isWebPageUrl(url)) {
      // An answer that names no page is no answer: the machine asks again, and in the end shows its error.
      kLog.error("Inside getWicketUrlCallback. The answer carries no sign-in page URL");
      logStatus("getWicketUrlCallback", answer);
      return false;
    }
    _appendAdditionalWicketURLParams(url);
    m_wicketURL.set(url);
    kLog.info("Inside getWicketUrlCallback. WicketURL %s", url.c_str());
    logStatus("getWicketUrlCallback", answer);
    return true;
  }
  if (answer.errorCode == PallotWErrorCode::kProxyAuthRequired) {
    kLog.error("Inside getWicketUrlCallback. Failure to get WicketURL due to proxy error");
    SignInStateMachine* machine = m_appContext->getSignInStateMachineObj();
    machine->changeState(SignInStateMachine::VOID_STATE, SignInStateMachine::VOID_WORKFLOW,
                         SignInStateMachine::TOLLAN_PROXY_ERROR_STATE);
    machine->executeErrorState("");
    return false;
  }
  kLog.error("Inside getWicketURL. Failure to get WicketURL");
  return false;
}

bool PallotLibHelper::getWicketUrlFetched(std::string& url) {
  url = m_wicketURL.exchange("");
  kLog.info("Inside getWicketUrlFetched. WicketURL %s", url.c_str());
  if (url.empty()) {
    kLog.error("Inside getWicketUrlInternal: no url present");
    return false;
  }
  return true;
}

bool PallotLibHelper::getTollanProfileCallback(const PallotWResponse& answer, UserProfileData* profile,
                                               std::string& profileJson) {
  return profileCallback("getTollanProfileCallback", answer, profile, profileJson, false);
}

bool PallotLibHelper::storeDeviceTokenCallback(const PallotWResponse& answer, UserProfileData* profile,
                                               std::string& profileJson) {
  // A stored token need not come with a profile: the machine then fetches it with the token.
  return profileCallback("storeDeviceTokenCallback", answer, profile, profileJson, true);
}

bool PallotLibHelper::profileCallback(const char* operation, const PallotWResponse& answer, UserProfileData* profile,
                                      std::string& profileJson, bool profileOptional) {
  logStatus(operation, answer);
  profileJson = answer.dataValue("profileData");
  bool stored = false;
  if (answer.succeeded() && profileOptional && profileJson.empty()) {
    profile->setField(&UserProfileData::m_profileJson, "");
    stored = true;
    kLog.info("Inside %s. The answer carries no profile", operation);
  } else if (answer.succeeded()) {
    stored = applyProfileJson(*profile, profileJson);
    if (stored) {
      kLog.info("Inside %s. Successfully set the tollanProfile for the user", operation);
    } else {
      kLog.error("Inside %s. Failed to set the tollanProfile for the user", operation);
    }
  }
  kLog.info("Inside %s. Completed", operation);
  return stored;
}

bool PallotLibHelper::signOutCallback(const PallotWResponse& answer) {
  logStatus("signOutCallback", answer);
  kLog.info("Inside signOutCallback. Completed");
  return answer.status != "failure";
}

bool PallotLibHelper::takeAwaitedAnswer(const PallotWResponse& answer) {
  return m_awaitedIds.with([&](auto& awaited) {
    const auto found = awaited.find(answer.api);
    if (found == awaited.end() || found->second != answer.id) return false;
    awaited.erase(found);
    return true;
  });
}

void PallotLibHelper::forgetAwaitedAnswers() {
  m_awaitedIds.with([](auto& awaited) { awaited.clear(); });
}

// The sign-in page URL and the analytics of answers belong to the sign-in road; they live beside it.

void PallotLibHelper::_appendAdditionalWicketURLParams(std::string& url) {
  appendAdditionalWicketURLParams(*m_appContext, url);
}

void PallotLibHelper::sendApiResponseAnalytics(const PallotWResponse& response) {
  ::sendApiResponseAnalytics(*m_appContext, response.api, response.status, response.errorCode, response.subErrorCode,
                             response.errorDesc);
}
