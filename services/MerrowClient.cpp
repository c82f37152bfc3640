#include "services/MerrowClient.h"

#include <json/value.h>

#include <cstdio>
#include <ctime>

#include "core/ExternalGatewayBase.h"
#include "core/MessageObject.h"
#include "os/Clock.h"
#include "platform/cache/SecureDiskCache.h"
#include "platform/files/FileUtils.h"
#include "platform/files/OSUtils.h"
#include "platform/json/JsonView.h"
#include "platform/locale/LocalizationUtils.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XmlReader.h"
#include "ui/ContainerClient.h"
#include "ui/ProxyCredentials.h"

namespace {

constexpr Log kLog{"MerrowClient"};
constexpr const char* kOwnApplet = "ZetHearth_core";
constexpr const char* kVersion = "1.0";
constexpr int kRequestTimeoutSeconds = 30;
// Feature and campaign documents for a few surfaces: well under a megabyte each, with room to grow.
constexpr std::size_t kDocumentMaxBytes = 16 * 1024 * 1024;

// Each item's name and cache folder.
struct ItemRow {
  personalizationItem item;
  const char* name;
  const char* folder;
};
constexpr ItemRow kItems[] = {
    {APPS_BANNER, "APPS_BANNER", "AppsBanner"},
    {ORRIN_PANELS_DATA, "ORRIN_PANELS_DATA", "PanelData"},
    {ORRIN_CAMPAIGN_DATA, "ORRIN_CAMPAIGN_DATA", ""},
};

const ItemRow* rowOf(personalizationItem item) {
  for (const ItemRow& row : kItems) {
    if (row.item == item) return &row;
  }
  return nullptr;
}

/// Seconds since 1970 of "2024-05-01T10:00:00.000+02:00", also without fractional seconds; fields it lacks are 0.
std::int64_t isoToUnixSeconds(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int consumed = 0;
  (void)std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%n", &year, &month, &day, &hour, &minute, &second, &consumed);
  std::string rest = consumed > 0 ? text.substr(static_cast<std::size_t>(consumed)) : "";
  if (!rest.empty() && rest.front() == '.') {
    std::size_t digits = 1;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    rest.erase(0, digits);
  }
  int offsetHours = 0;
  int offsetMinutes = 0;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    (void)std::sscanf(rest.c_str() + 1, "%d:%d", &offsetHours, &offsetMinutes);
    if (rest.front() == '-') {
      offsetHours = -offsetHours;
      offsetMinutes = -offsetMinutes;
    }
  }
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&fields)) - (offsetHours * 3600 + offsetMinutes * 60);
}

/// Host and path of a URL; the scheme is dropped only where it leads.
void splitURL(const std::string& url, std::string& host, std::string& path) {
  std::string rest = url;
  for (const char* scheme : {"https://", "http://"}) {
    if (rest.starts_with(scheme)) {
      rest.erase(0, std::strlen(scheme));
      break;
    }
  }
  if (const auto slash = rest.find('/'); slash != std::string::npos) {
    host = rest.substr(0, slash);
    path = rest.substr(slash);
  } else {
    host = rest.substr(0, rest.find('?'));
    path.clear();
  }
}

}  // namespace

MerrowClient::MerrowClient(ExternalGatewayBase* gateway, const MerrowClientInfo& info, ContainerClient* containerClient,
                           eMerrowTimeFormats timeFormat, const std::vector<std::string>& surfaces, bool cacheEnabled,
                           const std::map<std::string, std::string>& contextParams)
    : m_cacheEnabled(cacheEnabled),
      m_gateway(gateway),
      m_sourceAppletId(info.sourceAppletId),
      m_sourceAppletVersion(info.sourceAppletVersion),
      m_sourceAppletInstanceId(info.sourceAppletInstanceId),
      m_item(info.item),
      m_containerClient(containerClient),
      m_timeFormat(timeFormat),
      m_surfaces(surfaces.begin(), surfaces.end()),
      m_contextParams(contextParams) {
  bindCacheToUser(profileUserID());
}

std::string MerrowClient::profileUserID() const {
  std::string profile;
  if (!m_containerClient || !m_containerClient->getProfileDataXml(profile) || profile.empty()) return "";
  return XmlReader(profile).text("//profileData/UserID");
}

void MerrowClient::bindCacheToUser(const std::string& userID) {
  m_userID = userID;
  m_cache.reset();
  // Only a user's own folder holds a cache: nobody's would be shared by everyone, and some ids leave the folder.
  const bool ownFolder = !userID.empty() && userID != "." && userID != ".." && userID.find('/') == std::string::npos;
  if (m_cacheEnabled && ownFolder)
    m_cache = std::make_unique<TamselUtils::SecureDiskCache>(getPersistentMerrowDataPath());
}

MerrowClient::~MerrowClient() = default;

void MerrowClient::appendMerrowSurfaceList(const std::vector<std::string>& surfaces) {
  m_surfaces.insert(surfaces.begin(), surfaces.end());
}

void MerrowClient::appendContextParams(const std::map<std::string, std::string>& params) {
  m_contextParams.insert(params.begin(), params.end());
}

bool MerrowClient::refreshMerrowData(const std::string& url, std::string& out, personalizationItem /*item*/, bool force,
                                     bool offlineOnly) {
  // A client that outlives a change of user follows the user signed in now.
  if (m_cacheEnabled) {
    if (const std::string userID = profileUserID(); userID != m_userID) bindCacheToUser(userID);
  }
  if (!force && m_cacheEnabled) {
    if (std::string cached = m_cache ? m_cache->readCacheFile() : ""; isCachedDataValid(cached, m_item)) {
      out = std::move(cached);
      return true;
    }
    if (offlineOnly) return false;
  }
  kLog.info("Fetching Fresh Data from Merrow.");
  std::string fresh;
  if (!fetchAndCacheLatestMerrowData(url, fresh)) return false;
  out = std::move(fresh);
  return true;
}

bool MerrowClient::fetchAndCacheLatestMerrowData(const std::string& url, std::string& out) {
  if (!getLatestMerrowData(url, out) || out.empty()) return false;
  if (m_cache) m_cache->writeCacheFile(out, "");
  return true;
}

bool MerrowClient::getLatestMerrowData(const std::string& url, std::string& out) {
  std::string host;
  std::string path;
  splitURL(url, host, path);

  TamselUtils::HTTPRequest request;
  request.server = "https://" + host;
  request.path = path;
  request.method = "POST";
  request.timeout = kRequestTimeoutSeconds;
  request.maxResponseBytes = kDocumentMaxBytes;
  request.headers["x-api-key"] = sendSyncMessageToContainer("getTollanClientID", "");
  request.headers["Content-Type"] = "application/json";
  request.headers["Accept"] = "application/json";

  std::string profile;
  if (!m_containerClient || !m_containerClient->getProfileDataXml(profile) || profile.empty()) {
    kLog.warn("Not making Merrow service call as we couldn't get User profile!");
    return false;
  }
  const XmlReader user(profile);
  if (!user) return false;
  request.headers["Authorization"] = "Bearer " + user.text("//profileData/AccessToken");
  request.body = prepareMerrowServiceBody(profile);

  TamselUtils::HTTPConnector connector;
  if (ProxyCredentials credentials; m_containerClient->getProxyCredentials(credentials))
    connector.setProxyCredentials(credentials.userName, credentials.password);
  TamselUtils::HTTPResponseHeaders headers;
  std::string body;
  const TamselUtils::HTTPConnectorResponse result = connector.sendHTTPRequest(request, &headers, body);
  if (result != TamselUtils::HTTP_SUCCESS) {
    kLog.warn("Merrow service call failed, HTTPConnector error code - %d!", static_cast<int>(result));
    sendErrorAnalytics(url, result);
    return false;
  }
  out = body;
  kLog.trace("Response from Merrow service - %s", out.c_str());
  return true;
}

std::string MerrowClient::prepareMerrowServiceBody(const std::string& profileXml) const {
  const XmlReader profile(profileXml);
  if (!profile) return "";
  Json::Value body(Json::objectValue);
  body["clientCode"] = "TESSEL";
  if (m_item == APPS_BANNER) {
    body["surfaceID"].append("TESSEL_APPS_PANEL");
  } else if ((m_item == ORRIN_PANELS_DATA || m_item == ORRIN_CAMPAIGN_DATA) && !m_surfaces.empty()) {
    for (const std::string& surface : m_surfaces) body["surfaceID"].append(surface);
  }
  Json::Value context(Json::objectValue);
  std::string locale;
  TamselUtils::LocalizationUtils::GetOSLocale(locale);
  context["clientLanguage"] = locale;
  context["countryCode"] = profile.text("//profileData/CountryCode");
  TamselUtils::OSUtils::OSVersion version;
  std::string osVersion;
  if (TamselUtils::OSUtils::GetCurrentOSVersion(version))
    TamselUtils::OSUtils::GetOSVersionStringFromOSVersion(version, osVersion);
  context["OSVersion"] = osVersion;
  if (m_item == ORRIN_CAMPAIGN_DATA) {
    for (const auto& [name, value] : m_contextParams) setJsonMember(context, name, value);
  }
  body["contextualParams"] = context;
  std::string text = toFastJson(body);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool MerrowClient::isCachedDataValid(const std::string& cached, personalizationItem item) const {
  if (cached.empty()) {
    kLog.info("Merrow data cache is empty.");
    return false;
  }
  Json::Value root;
  if (!parseJson(cached, root) || !root.isObject()) {
    kLog.warn("Parsing failed for cached Merrow data - %s", cached.c_str());
    return false;
  }
  if (item == ORRIN_CAMPAIGN_DATA) return false;
  if (isTimeStampExpired(m_timeFormat, JsonView(root)["expirationDTS"].asString())) {
    kLog.info("Cached Merrow data has expired.");
    return false;
  }
  return true;
}

bool MerrowClient::doesCachedMerrowDataValid() {
  return m_cache && isCachedDataValid(m_cache->readCacheFile(), m_item);
}

bool MerrowClient::isTimeStampExpired(eMerrowTimeFormats format, const std::string& text) {
  if (text.empty()) return true;
  const std::int64_t now = os::Clock::unixSeconds();
  switch (format) {
    case EPOCH_MILLISECONDS: return now > StringUtils::NativeStringToLong(text) / 1000;
    case ISO_8601_TEXT: return now > isoToUnixSeconds(text);
    default: return true;
  }
}

std::string MerrowClient::getPersistentMerrowDataPath() const {
  std::string path;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kUserNorvuTamsel, path);
  TamselUtils::FileUtils::AppendPath(path, "Personalization");
  TamselUtils::FileUtils::AppendPath(path, m_userID);  // an empty component is skipped
  if (const ItemRow* row = rowOf(m_item)) TamselUtils::FileUtils::AppendPath(path, row->folder);
  return path;
}

std::string MerrowClient::getPersonalizationItemStr() const {
  const ItemRow* row = rowOf(m_item);
  return row ? row->name : "DEFAULT";
}

std::string MerrowClient::sendSyncMessageToContainer(const std::string& message, const std::string& payload) {
  return message.empty() ? "" : sendSyncMessageToApplet(kOwnApplet, message, payload);
}

std::string MerrowClient::sendSyncMessageToApplet(const char* applet, const std::string& name,
                                                  const std::string& payload) {
  if (!m_gateway) return "";
  MessageObject message;
  message.targetType = "Applet";
  message.targetID = applet;
  message.targetVersion = kVersion;
  message.sourceID = m_sourceAppletId;
  message.sourceVersion = m_sourceAppletVersion;
  message.sourceInstanceID = m_sourceAppletInstanceId;
  message.message = name;
  message.xmlData = payload;
  message.isAsync = false;
  return m_gateway->sendMessage(message);
}

void MerrowClient::sendErrorAnalytics(const std::string& url, TamselUtils::HTTPConnectorResponse code) {
  TamselUtils::XMLParser event;
  event.initWithXMLString("<event/>");
  TamselUtils::XMLNodeHandle root = nullptr;
  event.getRootNode(&root);
  event.addChildToNode("eventCode", "TESSEL_MERROW_ERROR", root);
  TamselUtils::XMLNodeHandle params = nullptr;
  event.addChildToNode("eventParamData", "", root, &params);
  const std::pair<const char*, std::string> values[] = {{"MERROW_Endpoint_URL", url},
                                                        {"Error_Code", std::to_string(static_cast<int>(code))},
                                                        {"Personalized_Item", getPersonalizationItemStr()}};
  for (const auto& [name, value] : values) {
    TamselUtils::XMLNodeHandle param = nullptr;
    event.addChildToNode("eventParam", value, params, &param);
    event.addAttributeToNode(param, "name", name);
  }
  std::string xml;
  event.getXMLString(xml);
  sendSyncMessageToApplet("Analytics_CoreExt", "tessel.analytics.solk.sendEvent", xml);
}
