#include "services/TarnbyDataHandler.h"

#include <json/value.h>

#include <map>

#include "apps/HearthcoreCommonUtils.h"
#include "core/ApplicationContext.h"
#include "os/Root.h"
#include "os/Settings.h"
#include "platform/files/OSUtils.h"
#include "platform/json/JsonView.h"
#include "platform/locale/LocalizationUtils.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XmlReader.h"
#include "platform/xml/XmlText.h"
#include "services/AnalyicsClient.h"
#include "signin/TollanEnv.h"
#include "signin/UserProfileData.h"
#include "ui/PanelsBLManager.h"

namespace {

constexpr Log kLog{"TarnbyDataHandler"};
constexpr const char* kPreviewRelease = "Yarrowdale_Preview";
constexpr const char* kAmberlaneRelease = "Amber_Lane_Release";
constexpr const char* kSingleFeature = "Brom_Update";
constexpr const char* kProductCode = "VRDQ";
constexpr const char* kProductVersion = "4.2";

// The gating checks in the order they run, with what the callback logs when one finds a version.
struct GatingCheck {
  bool list;
  const char* release;
  const char* found;
};
constexpr GatingCheck kGatingChecks[] = {
    {true, kPreviewRelease,
     "TarnbyCallback : Setting Event for Starloom to proceed with FeatureList for PreviewRelease..."},
    {true, kAmberlaneRelease,
     "TarnbyCallback : Setting Event for Starloom to proceed with FeatureList for AmberlaneRelease..."},
    {false, kPreviewRelease,
     "TarnbyCallback : Setting Event for Starloom to proceed with Feature data for Preview Release..."},
    {false, kAmberlaneRelease,
     "TarnbyCallback : Setting Event for Starloom to proceed with Feature data for AmberlaneRelease..."},
};

ApplicationContext* context() {
  return ApplicationContext::GetInstance();
}

void sendEvent(const char* name, const AnalyicsClient::Attributes* attributes = nullptr) {
  AnalyicsClient(context()).trackEvent(name, {}, attributes, "", AnalyicsClient::NULL_SUB_CODE, false);
}

std::string decodeBase64(const char* value) {
  std::string text;
  if (value) StringUtils::DecodeBase64Data(value, static_cast<int>(std::strlen(value)), text);
  return text;
}

void signalReleaseGating() {
  TamselUtils::EventUtils::SetEvnt(context()->m_tarnbyCallbackEvent.load());
}

/// A range such as "[10.12.0-10.15.99]" or "(10.13.6-)": false when it has no "-".
struct OSRange {
  std::string lower;
  std::string upper;
  bool lowerInclusive = false;
  bool upperInclusive = false;

  static std::optional<OSRange> parse(const std::string& text) {
    const auto dash = text.find('-');
    if (text.size() < 2 || dash == std::string::npos || dash == 0 || dash == text.size() - 1) return std::nullopt;
    OSRange range;
    range.lower = text.substr(1, dash - 1);
    range.upper = text.substr(dash + 1, text.size() - dash - 2);
    range.lowerInclusive = text.front() == '[';
    range.upperInclusive = text.back() == ']';
    return range;
  }

  bool holds(const std::string& version) const {
    const auto compare = StringUtils::CompareNumericalVersionStrings;
    const int low = lower.empty() ? -1 : compare(lower, version);
    const int high = upper.empty() ? -1 : compare(version, upper);
    return (low == -1 || (low == 0 && lowerInclusive)) && (high == -1 || (high == 0 && upperInclusive));
  }
};

std::string runningOSVersion() {
  TamselUtils::OSUtils::OSVersion version;
  std::string text;
  if (TamselUtils::OSUtils::GetCurrentOSVersion(version))
    TamselUtils::OSUtils::GetOSVersionStringFromOSVersion(version, text);
  return text;
}

}  // namespace

bool TarnbyDataHandler::Framework::complete() const {
  return setProxyCredential && init && getFeatures && releaseFeatures && isFeatureEnabled && destroy;
}

TarnbyDataHandler::TarnbyDataHandler() {
  TamselUtils::LocalizationUtils::GetOSLocale(m_pairValue);
  m_pair = {m_pairKey.c_str(), m_pairValue.c_str()};
  m_customPairs = {&m_pair, 1};
}

TarnbyDataHandler::~TarnbyDataHandler() {
  stopThreads();
}

void TarnbyDataHandler::stopThreads() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopped = true;
  }
  destroyHeldHandle();
}

void TarnbyDataHandler::destroyHeldHandle() {
  TarnbyServiceHandler* handle = nullptr;
  TarnbyDestroyFn destroy = nullptr;
  {
    const std::lock_guard lock(m_mutex);
    handle = std::exchange(m_handle, nullptr);
    if (m_framework) destroy = m_framework->destroy;
  }
  // The framework joins its callback thread here; a callback under way may still reach this handler.
  if (handle && destroy) destroy(handle);
}

TarnbyDataHandler* TarnbyDataHandler::owner() {
  return ApplicationContext::InstanceExists() ? context()->getTarnbyDataHandler() : nullptr;
}

TarnbyDataHandler::Framework* TarnbyDataHandler::framework() {
  TarnbyDataHandler* self = owner();
  if (!self) return nullptr;
  const std::lock_guard lock(self->m_mutex);
  if (!self->m_frameworkTried) {
    self->m_frameworkTried = true;
    auto loaded = std::make_unique<Framework>();
    const std::string path = os::underRoot(os::settings()->featureFlagFramework);
    if (loaded->library.loadLibraryWithPath(path)) {
      auto& library = loaded->library;
      loaded->setProxyCredential = library.function<int(const char*, const char*)>("TarnbySetProxyCredential");
      loaded->init = reinterpret_cast<TarnbyInitFn>(library.getMethodHandle("TarnbyInit"));
      loaded->getFeatures = reinterpret_cast<TarnbyGetFeaturesFn>(library.getMethodHandle("TarnbyGetFeatures"));
      loaded->releaseFeatures =
          reinterpret_cast<TarnbyReleaseFeaturesFn>(library.getMethodHandle("TarnbyReleaseFeatures"));
      loaded->isFeatureEnabled =
          reinterpret_cast<TarnbyIsFeatureEnabledFn>(library.getMethodHandle("TarnbyIsFeatureEnabled"));
      loaded->destroy = reinterpret_cast<TarnbyDestroyFn>(library.getMethodHandle("TarnbyDestroy"));
    }
    if (loaded->complete()) {
      self->m_framework = std::move(loaded);
    } else {
      kLog.error("The feature-flag framework could not be loaded from %s", path.c_str());
    }
  }
  return self->m_framework.get();
}

bool TarnbyDataHandler::stopped() {
  const std::lock_guard lock(m_mutex);
  return m_stopped;
}

bool TarnbyDataHandler::forgetHandle(TarnbyServiceHandler* handle) {
  const std::lock_guard lock(m_mutex);
  if (!handle || m_handle != handle) return false;
  m_handle = nullptr;
  return true;
}

bool TarnbyDataHandler::TarnbyInitialize() {
  destroyHeldHandle();
  {
    // Once teardown has begun, no framework instance is made: the caller goes on without flags.
    const std::lock_guard lock(m_mutex);
    if (m_stopped) return true;
  }
  ApplicationContext& app = *context();
  if (!app.isAccessTokenValid()) {
    kLog.error("TarnbyInitialize: Invalid Access token.Skipping call to Tarnby..it will be refreshed in next cycle...");
    return false;
  }
  Framework* tarnby = framework();
  int status = TARNBY_INIT_FAILED;
  TarnbyServiceHandler* handle = nullptr;
  if (tarnby) {
    std::string proxyUser;
    std::string proxyPassword;
    app.getProxyCrendentials(proxyUser, proxyPassword);
    kLog.info("TarnbySetProxyCredential returned status %d",
              tarnby->setProxyCredential(proxyUser.c_str(), proxyPassword.c_str()));

    const std::string clientID = TollanEnv::m_client_id.value(app.m_identityEnvironment.get());
    const std::string authorization = "Bearer " + app.getUserProfile()->getAccessToken();
    const std::string userID = app.getUserProfile()->getUserID();
    std::string locale;
    TamselUtils::LocalizationUtils::GetOSLocale(locale);
    status = tarnby->init(&handle, clientID.c_str(), authorization.c_str(), clientID.c_str(), kProductCode,
                          kProductVersion, locale.c_str(), 1, userID.c_str(), &TarnbyCallback, &m_customPairs);
    kLog.info("TarnbyInit returned status %d", status);
    bool stopped = false;
    {
      const std::lock_guard lock(m_mutex);
      stopped = m_stopped;
      if (!stopped) m_handle = handle;
    }
    // Teardown began while the framework was busy: the new instance goes at once, with its callback thread, and the
    // caller goes on without flags.
    if (stopped) {
      if (handle) tarnby->destroy(handle);
      return true;
    }
  }

  switch (status) {
    case TARNBY_INIT_FAILED:
      kLog.error("TarnbyInit failed. Allowing to proceed SU without version number...");
      sendEvent(AnalyicsClient::TESSEL_UPDATE_TARNBYINIT_FAILED);
      if (forgetHandle(handle)) doCleanUp(handle, nullptr, 0, true);
      dispatchTarnbyData(kErrorXml, true);
      return true;
    case TARNBY_INIT_READY: fetchAndDispatchTarnbyDataToPanels(handle); return gate(handle, true, nullptr);
    case (TARNBY_INIT_PENDING):
    case TARNBY_INIT_SYNCING:
      kLog.info("TarnbyInitialize : Latest Data is not available. returning false...");
      return false;
    default:
      kLog.info("TarnbyInitialize : Some other return value, broadcasting error & returning false...");
      dispatchTarnbyData(kErrorXml, true);
      return false;
  }
}

bool TarnbyDataHandler::gate(TarnbyServiceHandler* handle, bool destroy, int* which) {
  const std::string flags = context()->m_tarnbyFeatureData.get();
  TarnbyDataHandler* self = owner();
  for (int check = 0; check < static_cast<int>(std::size(kGatingChecks)); ++check) {
    const GatingCheck& gating = kGatingChecks[check];
    bool found = false;
    if (gating.list) {
      found = checkFeatureList(gating.release, flags);
    } else {
      // A check that destroyed the handle leaves none for the next.
      const bool held = handle && (!destroy || (self && [&] {
                          const std::lock_guard lock(self->m_mutex);
                          return self->m_handle == handle;
                        }()));
      found = held && checkFeature(handle, gating.release, kSingleFeature, destroy);
    }
    if (found) {
      if (which) *which = check;
      return true;
    }
  }
  return false;
}

void TarnbyDataHandler::TarnbyCallback(TarnbyServiceHandler* handle, TarnbyEventType event) {
  // A callback of an instance that teardown is ending, or that an initialisation made during the stop, is dropped.
  if (TarnbyDataHandler* self = owner(); !self || self->stopped()) return;
  if (event < TARNBY_EVENT_SYNC_TIMEOUT) {
    fetchAndDispatchTarnbyDataToPanels(handle);
    if (isWaitingForTarnbyResponse) {
      if (int which = 0; gate(handle, false, &which)) {
        kLog.info("%s", kGatingChecks[which].found);
        signalReleaseGating();
      }
    } else {
      kLog.info(
          "TarnbyCallback : Data ignored for the self-update version check: the client has gone on with the "
          "public release");
      signalReleaseGating();
    }
    return;
  }
  switch (event) {
    case TARNBY_EVENT_SYNC_TIMEOUT:
      sendEvent(AnalyicsClient::TESSEL_UPDATE_TARNBYSYNC_TIMEDOUT);
      kLog.error("TarnbyCallback: TARNBY_EVENT_SYNC_TIMEOUT!!");
      dispatchTarnbyData(kErrorXml, true);
      break;
    case TARNBY_EVENT_PROXY_AUTH_FAILED:
      sendEvent(AnalyicsClient::TESSEL_TARNBY_EVENT_PROXY_AUTH_FAILED);
      kLog.error("TarnbyCallback: Proxy Authentication Failed with the supplied credentials...");
      dispatchTarnbyData(kErrorXml, true);
      break;
    default:
      dispatchTarnbyData(kErrorXml, true);
      kLog.error("TarnbyCallback: Unexpected default case?!!");
      break;
  }
}

void TarnbyDataHandler::fetchAndDispatchTarnbyDataToPanels(TarnbyServiceHandler* handle) {
  Framework* tarnby = framework();
  if (!handle || !tarnby) return;
  Feature* features = nullptr;
  std::int32_t count = 0;
  unsigned char fromCache = 0;
  ApplicationContext& app = *context();
  if (tarnby->getFeatures(handle, &features, &count, &fromCache) != 0) {
    app.m_tarnbyFeatureData.set("");
    dispatchTarnbyData(kErrorXml, true);
    return;
  }
  std::multimap<std::string, std::string> flags;
  for (std::int32_t index = 0; index < count; ++index) {
    const Feature& feature = features[index];
    flags.emplace(feature.name ? feature.name : "", decodeBase64(feature.value));
  }
  tarnby->releaseFeatures(handle, features, count);

  TamselUtils::XMLParser document;
  TamselUtils::XMLNodeHandle root = nullptr;
  std::string xml;
  if (document.initWithXMLString("<TarnbyData/>") && document.getRootNode(&root)) {
    for (const auto& [name, value] : flags) {
      // A flag's name becomes an element's; one that XML cannot carry is left out.
      if (!isXmlName(name)) {
        kLog.warn("fetchAndDispatchTarnbyDataToPanels: skipping a flag whose name is not an XML name");
        continue;
      }
      document.addChildToNode(name, value, root);
    }
    document.getXMLString(xml);
  }
  app.m_tarnbyFeatureData.set(xml);
  dispatchTarnbyData(xml, true);
}

void TarnbyDataHandler::dispatchTarnbyData(const std::string& xml, bool broadcast) {
  kLog.info("Inside dispatchTarnbyData | Data: %s", xml.c_str());
  if (broadcast) context()->getPanelsBLManager()->broadCastMessageToAllComponents("TarnbyData", xml, true);
}

void TarnbyDataHandler::doCleanUp(TarnbyServiceHandler* handle, Feature* features, int count, bool destroy) {
  Framework* tarnby = framework();
  if (!tarnby) return;
  if (features) tarnby->releaseFeatures(handle, features, count);
  if (!destroy) return;
  if (TarnbyDataHandler* self = owner()) self->forgetHandle(handle);
  tarnby->destroy(handle);
}

bool TarnbyDataHandler::checkFeatureList(const std::string& releaseName, const std::string& featureXml) {
  kLog.info("Inside checkFeatureList | Release:%s FeatureList:%s", releaseName.c_str(), featureXml.c_str());
  AnalyicsClient::Attributes attributes{{"releaseName", releaseName}};
  const auto fallback = [&](const char* reason) {
    attributes["reasonCode"] = reason;
    sendEvent(AnalyicsClient::TESSEL_UPDATE_TARNBYFEATURE_FALLBACK, &attributes);
  };
  if (featureXml.empty()) {
    fallback("EMPTY_XML");
    kLog.error("Inside checkFeatureList | Empty feature list");
    return false;
  }
  const XmlReader document(featureXml);
  if (!document) {
    fallback("INVALID_XML");
    kLog.error("Inside checkFeatureList | Invalid feature list");
    return false;
  }
  const std::map<std::string, std::string> flags = document.childTexts();
  if (flags.empty()) {
    fallback("EMPTY_MAP");
    kLog.error("Inside checkFeatureList | No features found");
    return false;
  }
  const bool amberlane = releaseName == kAmberlaneRelease;
  const std::string prefix = amberlane ? "Amberlane_" : "Preview_";
  const std::string platform = norvu::Hearthcore::HearthcoreCommonUtils::getPlatformForServiceCalls();
  const std::string osVersion = runningOSVersion();

  std::string highestCompatibleSelfUpdateVersion;
  std::string winner;
  for (const auto& [name, text] : flags) {
    if (name.find(prefix) == std::string::npos) continue;
    Json::Value value;
    if (!parseJson(text, value) || !value.isObject()) {
      kLog.warn("Inside checkFeatureList | Unable to parse featureValue");
      continue;
    }
    const JsonView feature(value);
    const std::string version = feature["version"].asString();
    if (version.empty()) {
      kLog.warn("Inside checkFeatureList | version is missing from featureValue");
      continue;
    }
    if (feature["rules"].isNull()) {
      kLog.warn("Inside checkFeatureList | RulesNode is missing from featureValue");
      continue;
    }
    const std::string rule = feature["rules"][platform].asString();
    if (rule.empty()) {
      kLog.trace("Inside checkFeatureList | No rule is defined for current platform:(%s)", platform.c_str());
      continue;
    }
    const std::optional<OSRange> range = OSRange::parse(rule);
    if (!range || !range->holds(osVersion)) continue;
    if (highestCompatibleSelfUpdateVersion.empty() ||
        StringUtils::CompareNumericalVersionStrings(version, highestCompatibleSelfUpdateVersion) == 1) {
      highestCompatibleSelfUpdateVersion = version;
      winner = name;
    }
  }
  if (!highestCompatibleSelfUpdateVersion.empty()) {
    kLog.info("Inside checkFeatureList | SelfUpdateVersion found for user: %s in release:%s for feature:%s",
              highestCompatibleSelfUpdateVersion.c_str(), releaseName.c_str(), winner.c_str());
    context()->m_selfUpdateFeatureValue.set(highestCompatibleSelfUpdateVersion);
    return true;
  }
  kLog.info("Inside checkFeatureList | No compatible selfUpdateVersion found");
  if (amberlane) fallback("NO_COMPATIBLE_VERSION_FOUND");
  return false;
}

bool TarnbyDataHandler::checkFeature(TarnbyServiceHandler* handle, const std::string& releaseName,
                                     const std::string& feature, bool destroy) {
  Framework* tarnby = framework();
  if (!tarnby || !handle) return false;
  unsigned char enabled = 0;
  Feature* record = nullptr;
  if (tarnby->isFeatureEnabled(handle, releaseName.c_str(), feature.c_str(), &enabled, &record) != 0) return false;
  if (!enabled) {
    kLog.info("checkFeature: %s is not enabled for the release %s", feature.c_str(), releaseName.c_str());
    return false;
  }
  if (!record) return false;
  if (!record->value) {
    doCleanUp(handle, record, 1, destroy);
    kLog.info("checkFeature: a null value came for %s of the release %s", feature.c_str(), releaseName.c_str());
    return false;
  }
  const std::string version = decodeBase64(record->value);
  context()->m_selfUpdateFeatureValue.set(version);
  doCleanUp(handle, record, 1, destroy);
  kLog.info("checkFeature: release %s, feature %s, value %s", releaseName.c_str(), feature.c_str(), version.c_str());
  return true;
}
