/*
 * Fills a workflow record from its possible sources and works out which kind of workflow it
 * describes. The URL and XML paths both end in determineWorkflowType(), which collects analytics
 * fields, rebuilds the identifier and looks up the type. A campaign key alone yields no type; the
 * service's response is parsed later, and the URL on the chosen card then goes through the same
 * URL path. The record is changed as parsing proceeds, so a failed call can leave it partly
 * filled.
 */
#include "apps/deeplinks/DeepLinkWorkflowData.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr Log kLog{"DeepLinkWorkflowData"};

constexpr std::string_view kSeparator = "{|}";
constexpr std::string_view kAnalyticsPrefix = "context";
constexpr const char* kSurfaceId = "OrrinExternal";
constexpr const char* kContainerId = "1";

// Several words may share one type. The match is exact and case-sensitive, so "Launch" is
// unsupported.
constexpr std::array<std::pair<std::string_view, DeepLinkWorkflowType>, 7> kWorkflowTypes{{
    {"install", WORKFLOW_TYPE_INSTALL_LAUNCH},
    {"download", WORKFLOW_TYPE_INSTALL_LAUNCH},
    {"launch", WORKFLOW_TYPE_INSTALL_LAUNCH},
    {"panel", WORKFLOW_TYPE_SWITCH_PANEL},
    {"switch-tab", WORKFLOW_TYPE_SWITCH_PANEL},
    {"routeToPath", WORKFLOW_TYPE_ROUTE_TO_PATH},
    {"openDoc", WORKFLOW_TYPE_OPEN_DOCUMENT},
}};

// The parameters that tell one workflow from another.
constexpr std::array<std::string_view, 11> kIdentifierKeys{"action",  "sapCode",   "minVersion", "version",
                                                           "panelId", "routePath", "path",       "docType",
                                                           "docPath", "cmdline",   "uri"};

// A restricted workflow is reported with the same text as a failed execution, so the two cannot be
// told apart by this code.
constexpr std::array<std::pair<int, std::string_view>, 12> kErrorCodes{{
    {DEEPLINK_ERROR_NONE, "none"},
    {DEEPLINK_ERROR_EXECUTION_FAILED, "executionFailed"},
    {DEEPLINK_ERROR_USER_CANCELLED, "userCancelled"},
    {DEEPLINK_ERROR_FETCH_DATA_FAILED, "fetchDataFailed"},
    {DEEPLINK_ERROR_NOT_APPLICABLE, "notApplicable"},
    {DEEPLINK_ERROR_INVALID_DATA, "invalidData"},
    {DEEPLINK_ERROR_NOT_SUPPORTED, "notSupported"},
    {DEEPLINK_ERROR_RESTRICTED_WORKFLOW, "executionFailed"},
    {DEEPLINK_ERROR_APPS_PANEL_HIDDEN, "appsPanelHidden"},
    {DEEPLINK_ERROR_APP_NOT_INSTALLED, "appNotInstalled"},
    {DEEPLINK_ERROR_APP_LAUNCH_FAILED, "appLaunchFailed"},
    {DEEPLINK_ERROR_DOC_DOWNLOAD_FAILED, "docDownloadFailed"},
}};

bool isIdentifierKey(const std::string& key) {
  for (const std::string_view each : kIdentifierKeys) {
    if (key == each) return true;
  }
  return false;
}

// Scalar members with a value, as text; objects and arrays are left out.
void addAnalyticsMembers(const JsonView& object, std::map<std::string, std::string>& fields) {
  // Anything but an object adds nothing, so callers can pass a member without checking its kind.
  if (!object.isObject()) return;
  for (const std::string& name : object.memberNames()) {
    const JsonView value = object.exactMember(name);
    if (name.empty() || value.isObject() || value.isArray()) continue;
    std::string text = value.asString();
    if (!text.empty()) fields[name] = std::move(text);
  }
}

}  // namespace

std::string deepLinkErrorCodeText(int errorType) {
  for (const auto& [value, text] : kErrorCodes) {
    if (value == errorType) return std::string(text);
  }
  return "executionFailed";
}

// Written by hand because std::atomic cannot be copied. The copy constructor also comes through
// here, so a new field must be added to this list or copies will silently lack it.
DeepLinkWorkflowData& DeepLinkWorkflowData::operator=(const DeepLinkWorkflowData& other) {
  if (this == &other) return *this;
  m_workflowParams = other.m_workflowParams;
  m_workflowType = other.m_workflowType;
  m_workflowId = other.m_workflowId;
  m_campaignKey = other.m_campaignKey;
  m_isCancelled = other.m_isCancelled.load();
  m_isRestricted = other.m_isRestricted;
  m_additionalAnalyticsParams = other.m_additionalAnalyticsParams;
  return *this;
}

std::string DeepLinkWorkflowData::getWorkflowParam(const std::string& key) const {
  // Uses find() and not operator[], so that reading a missing parameter does not add it.
  const auto found = m_workflowParams.find(key);
  return found == m_workflowParams.end() ? std::string() : found->second;
}

std::string DeepLinkWorkflowData::getWorkflowType() {
  return m_workflowParams["workflow"];
}

void DeepLinkWorkflowData::populateAdditionalAnalyticsParams(const std::map<std::string, std::string>& params) {
  for (const auto& [key, value] : params) {
    if (key.starts_with(kAnalyticsPrefix)) m_additionalAnalyticsParams[key] = value;
  }
}

bool DeepLinkWorkflowData::populateWorkflowDataFromURL(const std::string& url) {
  kLog.info("Populating workflow data from URL: %s", url.c_str());
  const std::size_t query = url.find('?');
  if (query == std::string::npos) {
    kLog.error("URL is empty or it is malformed: %s", url.c_str());
    return false;
  }
  std::vector<std::string> items;
  if (StringUtils::SplitStrings(items, url.substr(query + 1), "&") == 0) {
    kLog.error("contentURL does not have any parameters");
    return false;
  }
  // Pairs are added to the parameters already there, and a repeated key keeps its last value. Keys
  // and values are stored as they stand in the URL, with no percent-decoding.
  for (const std::string& item : items) {
    const std::size_t equals = item.find('=');
    // Skips items without a key or a value, such as "sapCode", "=x" and "sapCode=". Only the first
    // equals sign splits, so "uri=a=b" gives the key "uri" and the value "a=b".
    if (equals == std::string::npos || equals == 0 || equals + 1 == item.size()) continue;
    const std::string key = item.substr(0, equals);
    const std::string value = item.substr(equals + 1);
    m_workflowParams[key] = value;
    kLog.trace("workflowParameter key:%s value:%s", key.c_str(), value.c_str());
  }
  if (m_workflowParams.empty()) {
    kLog.error("workflowParameters are empty");
    return false;
  }
  return determineWorkflowType();
}

bool DeepLinkWorkflowData::populateWorkflowDataFromXML(const std::string& xml) {
  kLog.trace("Parsing data for deep link workflow");
  const XmlReader document(xml);
  if (!document) {
    kLog.error("Invalid XML data.");
    return false;
  }
  // Replaces the whole parameter map, unlike the URL path, which adds to it.
  m_workflowParams = document.childTexts();
  // Lets a document with only an action serve as a workflow: an action of "launch" becomes the
  // workflow "launch".
  if (getWorkflowType().empty()) m_workflowParams["workflow"] = m_workflowParams["action"];
  return determineWorkflowType();
}

bool DeepLinkWorkflowData::populateWorkflowDataForCampaignKey(const std::string& campaignKey,
                                                              std::map<std::string, std::string>& analyticsParams) {
  m_campaignKey = campaignKey;
  // The bare key serves as the identifier until determineWorkflowType() builds the full one.
  m_workflowId = campaignKey;
  populateAdditionalAnalyticsParams(analyticsParams);
  return true;
}

bool DeepLinkWorkflowData::populateWorkflowDataFromMerrowResponse(const std::string& response, bool& isValid) {
  kLog.trace("Parsing data for deep link workflow");
  // Goes false only when this surface has no container list. Other failures leave it true, and
  // fetchWorkflowData() uses the difference to choose between "not applicable" and "invalid data".
  isValid = true;
  Json::Value root;
  if (!parseJson(response, root)) {
    kLog.error("Invalid json response from personalization service");
    return false;
  }
  const JsonView json(root);
  const JsonView cardControl = json["cardControl"];
  if (!cardControl.isArray()) {
    kLog.error("cardControlNode is either null or not an array");
    return false;
  }
  const JsonView cards = json["cards"];
  if (!cards.isArray()) {
    kLog.error("cardsNode is either null or not an array");
    return false;
  }

  JsonView containers;
  JsonView campaignAnalytics;
  // The first entry for our surface wins. With no match both views keep their default value, and
  // the array check below ends the call.
  for (const JsonView& entry : cardControl.elements()) {
    const JsonView surface = entry["surfaceId"];
    if (!surface.isObject() && !surface.isArray() && surface.asString() == kSurfaceId) {
      containers = entry["containers"];
      campaignAnalytics = entry["cardControlAnalyticsParams"];
      break;
    }
  }
  if (!containers.isArray()) {
    kLog.error("containersNode is either null or not an array");
    isValid = false;
    return false;
  }

  bool containerFound = false;
  bool indexIsNumber = true;
  std::int64_t index = 0;
  for (const JsonView& container : containers.elements()) {
    const JsonView id = container["containerId"];
    // The id must be a JSON string: "1" matches, while the number 1 is passed over.
    if (!id.isString() || id.asString() != kContainerId) continue;
    containerFound = true;
    const JsonView indexValue = container["index"];
    // Null and booleans are let through along with numbers; a string such as "2" is refused by the
    // range check below.
    indexIsNumber = indexValue.isNumber() || indexValue.isNull() || indexValue.isBool();
    index = indexValue.asInt64();
    addAnalyticsMembers(container["containerAnalyticsParams"], m_additionalAnalyticsParams);
    kLog.trace("%d analytics parameters were found", static_cast<int>(m_additionalAnalyticsParams.size()));
    break;
  }
  // Merged after the container's fields, so the campaign's value wins for a shared name. This
  // happens before the failure returns below, so a failed campaign still has its fields for the
  // error analytics.
  if (!campaignAnalytics.isNull()) addAnalyticsMembers(campaignAnalytics, m_additionalAnalyticsParams);

  if (!containerFound) {
    kLog.error("containerId:%s is not found in campaignResponse", kContainerId);
    return false;
  }
  // The cast lets one comparison cover both ends: -1 becomes 18446744073709551615, which is beyond
  // any card count. With three cards, 0 to 2 pass.
  if (!indexIsNumber || static_cast<std::uint64_t>(index) >= cards.size()) {
    kLog.error("campaignCardIndex:%d is not found in cardsList with size:%d", static_cast<int>(index),
               static_cast<int>(cards.size()));
    return false;
  }
  const JsonView contentURL = cards[index]["contentURL"];
  if (contentURL.isNull()) {
    kLog.error("contentURLNode is null in campaign response");
    return false;
  }
  return populateWorkflowDataFromURL(contentURL.asString());
}

bool DeepLinkWorkflowData::determineWorkflowType() {
  kLog.trace("Determining workflow type");
  // Comes after the fields from the service's response, so a "context" parameter in the URL
  // replaces one of the same name from there.
  populateAdditionalAnalyticsParams(m_workflowParams);
  const std::string workflow = getWorkflowType();

  // Campaign key "K1" with workflow=launch and sapCode=ABC gives
  // "key:K1{|}workflow:launch{|}sapCode:ABC". The map iterates in key order, so two URLs that
  // differ only in the order of their parameters get the same identifier. Parameters outside
  // kIdentifierKeys do not affect it.
  std::string id;
  if (!m_campaignKey.empty()) id = "key:" + m_campaignKey + std::string(kSeparator);
  id += "workflow:" + workflow;
  for (const auto& [key, value] : m_workflowParams) {
    if (isIdentifierKey(key)) id += std::string(kSeparator) + key + ":" + value;
  }
  StringUtils::Replace(id, "&", "");
  // Stored before the type lookup, so an unsupported workflow can still be named in logs and
  // analytics.
  m_workflowId = id;

  for (const auto& [text, type] : kWorkflowTypes) {
    if (workflow == text) {
      m_workflowType = type;
      return true;
    }
  }
  kLog.error("Unsupported workflow type");
  return false;
}
