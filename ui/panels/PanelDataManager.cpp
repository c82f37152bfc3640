#include "ui/panels/PanelDataManager.h"

#include <json/value.h>

#include <map>
#include <utility>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/PrefsManagerWrapper.h"
#include "core/ZetContainerCommonUtils.h"
#include "os/Clock.h"
#include "os/Settings.h"
#include "platform/http/HTTPConnector.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "services/MerrowClient.h"
#include "ui/ContainerClient.h"
#include "ui/InstalledVersion.h"

namespace {

constexpr Log kLog{"PanelDataManager"};
constexpr const char* kContainerNamespace = "tessel.container";
constexpr const char* kMerrowPath = "/v1/fetchcontent";
constexpr std::int32_t kDefaultLoadTimeout = 90;

std::time_t now() {
  return static_cast<std::time_t>(os::Clock::unixSeconds());
}

std::string containerProperty(const char* key, const std::string& fallback) {
  return ApplicationContext::GetInstance()->getPrefsManager()->getNamespaceProperty(kContainerNamespace, key,
                                                                                    fallback.c_str());
}

}  // namespace

/// The personalisation client with the container client it borrows; they live and die together.
class MerrowSession {
public:
  MerrowSession() {
    ExternalGateway* gateway = ApplicationContext::GetInstance()->getExternalGateway();
    info = {gateway->getAppletID(), gateway->getAppletVersion(), gateway->getAppletInstanceID(), ORRIN_PANELS_DATA};
    containerClient = std::make_unique<ContainerClient>(
        ContainerClientInfo{info.sourceAppletId, info.sourceAppletVersion, info.sourceAppletInstanceId,
                            info.sourceAppletId, "", info.sourceAppletVersion, ""},
        gateway);
    client =
        std::make_unique<MerrowClient>(gateway, info, containerClient.get(), MerrowClient::ISO_8601_TEXT,
                                       std::vector<std::string>{"ORRIN"}, true, std::map<std::string, std::string>{});
  }

  MerrowClientInfo info;
  std::unique_ptr<ContainerClient> containerClient;
  std::unique_ptr<MerrowClient> client;  // declared last: it goes first
};

std::atomic<int> PanelDataManager::requestTimeoutSeconds = 30;

PanelDataManager::PanelDataManager() = default;

PanelDataManager::~PanelDataManager() = default;

std::string PanelDataManager::getServerPanelsData(bool force) {
  std::string base = os::settings()->panelDataURL;
  std::string secondBase = "https://" + os::settings()->staticContentHost;
  std::uint64_t generation = 0;
  {
    const std::lock_guard lock(m_mutex);
    generation = m_serverPanelsGeneration;
    // Unsigned, so that a clock set back behind the last fetch counts as expired.
    const auto age = static_cast<std::uint64_t>(now() - m_lastFetchTime);
    if (age <= kCacheSeconds && !m_serverPanelsData.empty() && !force) return m_serverPanelsData;
    if (!m_serverPanelsFeatureEnabled) return m_serverPanelsData;
    if (!m_serverPanelsURL.empty()) base = m_serverPanelsURL;
  }
  if (const std::string redirected = containerProperty("serverPanelDataURL", ""); !redirected.empty()) {
    base = redirected;
    secondBase = "https://" + os::settings()->stagingStaticContentHost;
  }
  const std::string version = installedMajorMinorVersion();

  TamselUtils::HTTPRequest request;
  request.server = base;
  while (!request.server.empty() && request.server.back() == '/') request.server.pop_back();
  request.path = "/lumo/orrin/" + version + "/panelsData.json";
  request.method = "GET";
  request.timeout = requestTimeoutSeconds;
  TamselUtils::HTTPConnector connector;
  std::string user;
  std::string password;
  ApplicationContext::GetInstance()->getProxyCrendentials(user, password);
  connector.setProxyCredentials(user, password);
  TamselUtils::HTTPResponseHeaders headers;
  std::string body;
  const auto result = connector.sendHTTPRequest(request, &headers, body);
  const auto status = connector.getHTTPResponseCode();
  kLog.info("getServerPanelsData: httpResponseMessage %s", body.c_str());
  kLog.info("getServerPanelsData: httpResponseCode %d", static_cast<int>(status));

  if (result != TamselUtils::HTTP_SUCCESS) {
    ApplicationContext::GetInstance()->sendAnalytics("ORRIN_SERVER_PANEL_DATA_ERROR",
                                                     {{"Error_Code", std::to_string(status)}}, "NULL_SUB_CODE");
    kLog.warn("getServerPanelsData: Failure occured in fetching server panels data. Using cached data if available");
    const std::lock_guard lock(m_mutex);
    return m_serverPanelsData;
  }
  StringUtils::Replace(body, "{BaseURL}", base);
  StringUtils::Replace(body, "{CaddoServerBaseURL}", secondBase);
  const std::lock_guard lock(m_mutex);
  // A switch-off or a reset since the request began has emptied the cache: an answer asked for before it stays out.
  if (generation != m_serverPanelsGeneration) return m_serverPanelsData;
  m_serverPanelsData = body;
  m_lastFetchTime = now();
  return m_serverPanelsData;
}

std::string PanelDataManager::fetchAndProcessPanelsData(bool force) {
  std::string xml =
      XmlBuilder("data").add("serverPanelsData", getServerPanelsData(force)).add("merrowPanelsData", "").str();
  ZetContainerCommonUtils::getInitConfigXML(xml, false);
  return xml;
}

std::string PanelDataManager::fetchMerrowPanelsData(bool force) {
  std::shared_ptr<MerrowSession> session;
  std::string endpoint;
  std::uint64_t generation = 0;
  const std::string defaultEndpoint = os::settings()->merrowServiceURL + kMerrowPath;
  {
    const std::lock_guard lock(m_mutex);
    if (!m_merrowFeatureEnabled) {
      kLog.info("fetchMerrowPanelsData: Merrow Panel Data Feature is currently disabled. Ignoring request");
      return "";
    }
    endpoint = m_merrowEndpoint.value_or(defaultEndpoint);
  }
  endpoint = containerProperty("merrowPanelDataURL", endpoint);
  {
    const std::lock_guard lock(m_mutex);
    m_merrowEndpoint = endpoint;
    if (!m_merrow) m_merrow = std::make_shared<MerrowSession>();
    // The fetch keeps its own hold, so a reset meanwhile cannot free the client under it.
    session = m_merrow;
    generation = m_merrowGeneration;
    if (!m_merrowPanelsData.empty() && !force) return m_merrowPanelsData;
  }
  if (std::vector<std::string> surfaces; getMerrowSurfacesList(surfaces))
    session->client->appendMerrowSurfaceList(surfaces);
  std::string data;
  if (!session->client->refreshMerrowData(endpoint, data, ORRIN_PANELS_DATA, force, false)) {
    kLog.warn("Could not get Merrow Data for Orrin Panels!");
    return "";
  }
  kLog.trace("Merrow Data for Orrin Panels - %s", data.c_str());
  const std::lock_guard lock(m_mutex);
  if (generation != m_merrowGeneration) {
    kLog.info("fetchMerrowPanelsData: reset or switched off during the request. Not keeping its answer");
    return "";
  }
  m_merrowPanelsData = data;
  return data;
}

bool PanelDataManager::getMerrowSurfacesList(std::vector<std::string>& surfaces) {
  const std::string data = [this] {
    const std::lock_guard lock(m_mutex);
    return m_serverPanelsData;
  }();
  if (data.empty()) {
    surfaces.emplace_back("ORRINVorsa");
    return true;
  }
  Json::Value root;
  if (!parseJson(data, root)) {
    kLog.warn("getMerrowSurfacesList: Not able to parse json payload");
    return false;
  }
  traverseServerPanelDataJSON(root, "", surfaces);
  return !surfaces.empty();
}

void PanelDataManager::traverseServerPanelDataJSON(const Json::Value& node, const std::string& path,
                                                   std::vector<std::string>& surfaces) {
  const JsonView view(node);
  if (view.isObject()) {
    for (const std::string& name : view.memberNames())
      traverseServerPanelDataJSON(view[name].value(), path + "." + name, surfaces);
    return;
  }
  if (!view.isArray()) return;
  for (const JsonView element : view.elements()) {
    if (!element.isObject()) continue;
    const JsonView list = element["merrowSurfaceList"];
    if (!list.isArray()) continue;
    for (const JsonView item : list.elements()) {
      if (!item.isString() && !item.isNumber() && !item.isBool()) continue;
      if (std::string text = item.asString(); !text.empty()) surfaces.push_back(std::move(text));
    }
  }
}

std::string PanelDataManager::getMerrowPanelData() const {
  const std::lock_guard lock(m_mutex);
  return m_merrowPanelsData;
}

void PanelDataManager::setMerrowFeatureState(bool enabled, const std::string& config) {
  const std::lock_guard lock(m_mutex);
  if (!enabled) ++m_merrowGeneration;
  m_merrowFeatureEnabled = enabled;
  m_merrowEndpoint = config;
}

void PanelDataManager::setServerPanelsFeatureState(bool enabled, const std::string& configXml) {
  {
    const std::lock_guard lock(m_mutex);
    if (enabled) {
      const XmlReader config(configXml);
      if (!config) {
        kLog.warn("initWithXMLString failed in setServerPanelsFeatureState...");
        return;
      }
      config.read("//serverData/serverURL", m_serverPanelsURL);
      const int timeout = StringUtils::NativeStringToInt(config.text("//serverData/loadTimeout"));
      m_serverPanelsLoadTimeout = timeout > 0 ? timeout : kDefaultLoadTimeout;
    } else {
      ++m_serverPanelsGeneration;
      m_serverPanelsData.clear();
      m_serverPanelsURL.clear();
      m_serverPanelsLoadTimeout = kDefaultLoadTimeout;
    }
    m_serverPanelsFeatureEnabled = enabled;
  }
  ApplicationContext::GetInstance()->sendAnalytics(
      "TESSEL_BROWSER_STATUS", {{"Event_Type", "Feature_State"}, {"Server_Based_Panels", enabled ? "TRUE" : "FALSE"}},
      "TESSEL_BROWSER_STATUS_MISC");
}

bool PanelDataManager::getServerPanelsFeatureState() const {
  const std::lock_guard lock(m_mutex);
  return m_serverPanelsFeatureEnabled;
}

int PanelDataManager::getServerPanelsLoadTimeout() const {
  const std::lock_guard lock(m_mutex);
  return m_serverPanelsLoadTimeout;
}

void PanelDataManager::resetPanelData() {
  kLog.info("resetPanelData: reseting panels data");
  std::shared_ptr<MerrowSession> dropped;
  const std::lock_guard lock(m_mutex);
  ++m_serverPanelsGeneration;
  ++m_merrowGeneration;
  m_serverPanelsData.clear();
  m_merrowPanelsData.clear();
  dropped = std::move(m_merrow);
}
