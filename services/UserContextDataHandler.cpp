#include "services/UserContextDataHandler.h"

#include "commandcentre/CmdCntrClient.h"
#include "core/ApplicationContext.h"
#include "core/PrefsManagerWrapper.h"
#include "download/HarlHelper.h"
#include "os/Settings.h"
#include "platform/files/FileUtils.h"
#include "platform/http/HTTPUserAgent.h"
#include "platform/logging/Log.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/AnalyicsClient.h"
#include "signin/TollanEnv.h"
#include "signin/UserProfileData.h"
#include "ui/PanelsBLManager.h"

namespace {

constexpr Log kLog{"UserContextDataHandler"};
constexpr const char* kContainerNamespace = "tessel.container";
constexpr const char* kFeaturesPath = "/norvu-harrow-external/core/v2/features";
constexpr const char* kMarketingPath = "/norvu-harrow-external/core/v2/context";
constexpr const char* kDefaultAppID = "tessel-container-desktop";
constexpr const char* kFeatureManagementID = "com.norvu.tamsel.orrin.v1.featureManagement";

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// A header value that could end its line and start another is refused, with the request unsent.
bool isSafeHeaderValue(const std::string& value) {
  return value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::shared_ptr<UserContextCache> UserContextCache::forUser(const std::string& userID) {
  if (userID.empty() || userID == "." || userID == ".." || userID.find('/') != std::string::npos) return nullptr;
  std::string base;
  if (!TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kUserNorvuTamsel, base)) return nullptr;
  for (const char* folder : {"com.norvu.tessel.container", "features"})
    TamselUtils::FileUtils::AppendPath(base, folder);
  TamselUtils::FileUtils::AppendPath(base, userID);
  return std::shared_ptr<UserContextCache>(new UserContextCache(userID, base));
}

UserContextCache::UserContextCache(std::string userID, const std::string& basePath)
    : m_userID(std::move(userID)), m_cache(basePath, m_userID) {}

std::string UserContextCache::read() {
  const std::lock_guard lock(m_mutex);
  return m_cache.readCacheFile();
}

void UserContextCache::write(const std::string& xml) {
  const std::lock_guard lock(m_mutex);
  m_cache.writeCacheFile(xml, "");
}

bool UserContextDataHandler::init(const std::map<std::string, std::string>& queryParameters) {
  m_queryParameters = queryParameters;
  m_lastErrorType = 0;
  m_lastErrorCode = 0;
  return true;
}

bool UserContextDataHandler::getLastError(std::string& type, std::string& code) const {
  type = std::to_string(m_lastErrorType);
  code = std::to_string(m_lastErrorCode);
  return true;
}

std::string UserContextDataHandler::getResolvedContextServiceURL(bool features) const {
  std::string url = context().getPrefsManager()->getNamespaceProperty(
      kContainerNamespace, features ? "contextServiceURL" : "marketingContextServiceURL", "");
  if (url.empty()) url = "https://" + os::settings()->contextServiceHost + (features ? kFeaturesPath : kMarketingPath);
  // A configured URL may carry a query of its own already.
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : m_queryParameters) {
    url += separator;
    url += key + "=" + value;
    separator = '&';
  }
  kLog.debug("The resolved URL for context service is %s", url.c_str());
  return url;
}

bool UserContextDataHandler::fetchUserContextData(bool features, std::string& reply, const std::string& appID) {
  ApplicationContext& app = context();
  if (!app.isAccessTokenValid()) {
    kLog.warn("fetchUserContextData: Current User Access-Token is invalid. Ignoring the request");
    return false;
  }
  std::string proxyUser;
  std::string proxyPassword;
  app.getProxyCrendentials(proxyUser, proxyPassword);

  RuskInputStruct input;
  input.serverFullPath = getResolvedContextServiceURL(features);
  const std::string token = app.getUserProfile()->getAccessToken();
  auto& headers = input.prefs.customHTTPHeaders;
  headers["x-norvu-app-id"] = appID.empty() ? kDefaultAppID : appID;
  headers["Accept"] = "application/xml";
  headers["x-api-key"] = TollanEnv::m_client_id.value(app.m_identityEnvironment.get());
  headers["User-Agent"] = norvu::Starloom::HTTPUserAgent::getHTTPUserAgentForHarrow();
  if (features) {
    headers["x-user-token"] = token;
  } else {
    headers["Authorization"] = "Bearer " + token;
  }
  for (const auto& [name, value] : headers) {
    if (isSafeHeaderValue(value)) continue;
    kLog.warn("fetchUserContextData: the header %s holds a line break. Not sending the request", name.c_str());
    return false;
  }
  input.prefs.proxyUserName = proxyUser;
  input.prefs.proxyPassword = proxyPassword;
  input.prefs.singleStreamDownload = true;
  input.adaptiveThreadCount = false;
  input.keepResumeFile = false;
  input.prefs.noRetryOnSpecificHttpErrors = app.m_contextFetchInProgress;

  HarlHelper download;
  if (const int result = download.downloadTextFileInMemory(input, reply); result != 0) {
    download.getHarlError(m_lastErrorType, m_lastErrorCode);
    kLog.warn("Unable to fetch the user context from server. Error code: %d", m_lastErrorCode);
    return false;
  }
  return true;
}

bool UserContextDataHandler::fetchAndDispatchUserContextData() {
  kLog.debug("fetchAndDispatchUserContextData: Going to fetch the user context data...");
  ApplicationContext& app = context();
  app.m_userContextXml.set("");
  std::string reply;
  const bool fetched = fetchUserContextData(true, reply);

  // The cache belongs to the user signed in now; one made for somebody else is dropped.
  const std::string userID = app.getUserProfile()->getUserID();
  std::shared_ptr<UserContextCache> cache = app.m_userContextCache.with([&](auto& held) {
    if (!held || held->userID() != userID) held = UserContextCache::forUser(userID);
    return held;
  });

  if (fetched) {
    // Only a document replaces the cached one; the reply itself is applied as it came.
    if (cache && XmlReader(reply)) cache->write(reply);
    app.m_userContextXml.set(reply);
    dispatchUserContextToPanels(reply);
    return true;
  }

  kLog.warn("Unable to fetch the user context from server. Will read from local cached location");
  const std::string cached = cache ? cache->read() : "";
  app.m_userContextXml.set(cached);
  if (cached.empty()) {
    kLog.error("No cached Dovan xml exists, showing error!.");
    app.getSelfUpdateStateMachineObj()->selfUpdateTarnbyviaDovan({}, false);
    return false;
  }
  dispatchUserContextToPanels(cached);
  const AnalyicsClient::Attributes attributes{
      {"Fallback_Endpoint", "Features"}, {"Fallback_To", "local"}, {"Error_Code", std::to_string(m_lastErrorCode)}};
  AnalyicsClient(&app).trackEvent("TESSEL_FALLBACK_SERVER_DATA", {}, &attributes, "", AnalyicsClient::NULL_SUB_CODE,
                                  false);
  return true;
}

std::string UserContextDataHandler::fetchDovanDataforAppID(const std::string& appID) {
  kLog.debug("fetchUserContextData: Going to fetch the user context data...");
  std::string reply;
  return fetchUserContextData(true, reply, appID) ? reply : "";
}

bool UserContextDataHandler::fetchMarketingContextData() {
  kLog.debug("Going to fetch the marketing context data...");
  std::string reply;
  if (!fetchUserContextData(false, reply)) {
    kLog.error("Failed in fetchUserContextData!");
    return false;
  }
  kLog.trace("marketingContextData => %s", reply.c_str());
  const XmlReader document(reply);
  if (!document) {
    kLog.error("Failed in initWithXMLString contextXml!");
    return false;
  }
  for (const std::string& data : document.texts("//context-response/context-data")) {
    kLog.trace("contextData => %s", data.c_str());
    context().m_marketingContext.set(data);
  }
  return true;
}

bool UserContextDataHandler::dispatchUserContextToPanels(const std::string& xml) {
  ApplicationContext& app = context();
  app.parseUserContextData(xml);
  app.getCmdCntrClient()->sendBroadcastMessage("any.tessel.app.UserContextData", xml);
  app.getPanelsBLManager()->broadCastMessageToAllComponents("UserContextData", xml, false);
  broadcastFeatureData(xml);
  return true;
}

bool UserContextDataHandler::broadcastFeatureData(const std::string& xml) {
  const XmlReader features(xml);
  if (!features) return false;
  ApplicationContext& app = context();

  TamselUtils::XMLParser broadcast;
  broadcast.initWithXMLString("<message/>");
  TamselUtils::XMLNodeHandle root = nullptr;
  broadcast.getRootNode(&root);
  broadcast.addChildToNode("lastUpdatedTime", std::to_string(app.m_lastContextFetchTime.load()), root);

  for (const XmlNode& entry : features.nodes("//feature-response/feature-entry")) {
    const auto attributes = entry.attributes();
    const auto id = attributes.find("id");
    const auto state = attributes.find("state");
    if (id == attributes.end() || id->second != kFeatureManagementID) continue;
    if (state == attributes.end() || state->second != "ENABLED") continue;

    const std::vector<XmlNode> domains = entry.nodes("data/registeredDomains/domain");
    for (const XmlNode& domain : domains) {
      const std::string name = domain.text();
      if (name.empty()) continue;
      TamselUtils::XMLNodeHandle element = nullptr;
      broadcast.addChildToNode("domain", "", root, &element);
      broadcast.addAttributeToNode(element, "id", name);
      const std::string entries = app.getFeatureEntriesByDomain(name);
      if (entries.empty()) continue;
      const XmlReader byDomain(entries);
      if (byDomain) broadcast.addChildToNode(byDomain.handle(), element);
    }
    if (domains.empty()) return false;
    std::string text;
    broadcast.getXMLString(text);
    app.getCmdCntrClient()->sendBroadcastMessage("tessel.out.broadcast.FeatureData", text);
    return true;
  }
  return false;
}
