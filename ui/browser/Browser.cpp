#include "ui/browser/Browser.h"

#include <array>
#include <utility>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "core/PrefsManagerWrapper.h"
#include "core/SharedLocks.h"
#include "core/ZetContainerCommonUtils.h"
#include "os/Settings.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/UserProfileData.h"
#include "ui/InstalledVersion.h"
#include "ui/LocManager.h"

namespace {

constexpr Log kLog{"JSManagerBrowser"};
constexpr const char* kViewHost = "OMBRA_UIX";
constexpr const char* kViewHostInstance = "UIXInstance";
constexpr const char* kPageApplet = "JSHearth_core";
constexpr const char* kCallbackMessage = "DunmoreBrowserCallback";
constexpr std::array kMilestones = {VIEW_CREATED, HOST_LOAD_COMPLETE, CONTAINER_LOAD_COMPLETE, PANELS_LOAD_COMPLETE,
                                    INIT};

std::atomic<int> gBrowserCount = 0;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// The base attributes of every lifecycle event.
std::map<std::string, std::string> baseAttributes() {
  return {{"Process_Mode", "DUNMORE"}, {"Browser_Mode", "LOCAL"}};
}

/// A synchronous request to the UI extension host.
void sendToViewHost(const std::string& name, const std::string& payload) {
  MessageObject request;
  request.targetType = "Applet";
  request.targetID = kViewHost;
  request.targetVersion = "1.0";
  request.targetInstanceID = kViewHostInstance;
  request.message = name;
  request.xmlData = payload;
  request.mainThread = true;
  context().getExternalGateway()->sendSyncMessage(request);
}

/// The platform's absolute file URL of a path: every byte but the unreserved ones and "/" percent-escaped.
std::string fileURL(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

/// The configured value of a property of the container's namespace, "" when there is none.
std::string containerProperty(const char* key) {
  return context().getPrefsManager()->getNamespaceProperty("tessel.container", key, "");
}

}  // namespace

std::atomic<unsigned int> Browser::initConfigWaitMs = 30000;

std::string getStateEnumString(BrowserState state) {
  switch (state) {
    case NIL: return "NIL";
    case VIEW_CREATED: return "VIEW_CREATED";
    case HOST_LOAD_COMPLETE: return "HOST_LOAD_COMPLETE";
    case CONTAINER_LOAD_COMPLETE: return "CONTAINER_LOAD_COMPLETE";
    case PANELS_LOAD_COMPLETE: return "PANELS_LOAD_COMPLETE";
    case INIT: return "INIT";
  }
  return "";
}

std::string getErrorEnumString(BrowserError error) {
  switch (error) {
    case NONE: return "NONE";
    case CREATE_VIEW_ERROR: return "CREATE_VIEW_ERROR";
    case HOST_LOAD_ERROR: return "HOST_LOAD_ERROR";
    case CONTAINER_LOAD_ERROR: return "CONTAINER_LOAD_ERROR";
    case PANELS_LOAD_ERROR: return "PANELS_LOAD_ERROR";
    case GENERIC_ERROR: return "GENERIC_ERROR";
  }
  return "";
}

Browser::Browser(void* parentView, std::string analyticsEventCode)
    : m_analyticsEventCode(std::move(analyticsEventCode)), m_parentView(parentView) {
  std::string uuid = StringUtils::GUIDString();
  if (uuid.size() >= 3 && uuid.front() == '{') uuid = uuid.substr(1, uuid.size() - 2);
  m_instanceId.set(std::to_string(++gBrowserCount) + "-" + uuid);
  for (const BrowserState milestone : kMilestones)
    m_waitEvents.emplace(milestone, std::make_unique<SmartWaitEvent>(&waitEventCriticalSection));
}

Browser::Browser(void* parentView, std::string url, const std::string& /*secondText*/, std::string analyticsEventCode)
    : Browser(parentView, std::move(analyticsEventCode)) {
  m_url = std::move(url);
}

Browser::~Browser() {
  m_waitEvents.clear();  // each event releases its waiter as it goes
  destroyView();
}

void Browser::buildUrl() {
  if (m_url.empty()) {
    std::string page = containerProperty("WebAppUrl");
    if (page.empty()) {
      page = ZetContainerCommonUtils::hostResourceFolder();
      if (!ZetContainerCommonUtils::getHostHTMLPath(page)) page.clear();
    }
    if (page.empty()) return;
    m_url = fileURL(page) + "?mode=DUNMORE";
  }
  std::string baseURI = containerProperty("serverPanelDataURL");
  if (baseURI.empty()) baseURI = os::settings()->panelResourcesURL;
  const std::string locale = context().getLocManager()->getLocale();
  // The page reads its query as it stands: the values go in unescaped.
  m_url += "&lumoVersion=" + installedMajorMinorVersion();
  m_url += "&browser=local";
  m_url += "&instanceID=" + getInstanceId();
  m_url += "&locale=" + locale;
  m_url += "&tollanEnv=" + context().m_identityEnvironment.get();
  m_url += "&baseURI=" + baseURI;
}

void Browser::createView(bool recreate) {
  const std::string instanceId = getInstanceId();
  kLog.info("instanceId: %s: createView(): creating browser view: URL: %s", instanceId.c_str(), m_url.c_str());
  std::string parent;
  StringUtils::PtrToNativeStr(m_parentView, parent);
  const bool hadUrl = !m_url.empty();
  buildUrl();
  if (!hadUrl && m_url.empty()) {
    kLog.error("Not able to get host HTML Path");
    return;
  }
  // Before the request: the page may report its load before the host answers it.
  m_state = VIEW_CREATED;
  sendToViewHost("CreateView", XmlBuilder("data")
                                   .add("instanceID", instanceId)
                                   .add("parentViewPtr", parent)
                                   .add("initURL", m_url)
                                   .add("callbackMessageName", kCallbackMessage)
                                   .add("recreate", recreate ? "true" : "false")
                                   .str());
  kLog.info("instanceId: %s: createView(): created browser view: URL: %s", instanceId.c_str(), m_url.c_str());
  sendLifecycleEvent("TESSEL_BROWSER_CREATED");
}

void Browser::destroyView() {
  const std::string instanceId = m_instanceId.exchange("");
  kLog.info("instanceId: %s: destroyView()", instanceId.c_str());
  if (!instanceId.empty()) sendToViewHost("DeleteView", XmlBuilder("data").add("instanceID", instanceId).str());
  m_state = NIL;
}

int Browser::wait(BrowserState state, unsigned int milliseconds) {
  kLog.info("instanceId: %s: wait(): waiting on %s , max duration: %u", getInstanceId().c_str(),
            getStateEnumString(state).c_str(), milliseconds);
  const auto event = m_waitEvents.find(state);
  if (event == m_waitEvents.end()) return 2;
  return event->second->Wait(milliseconds);
}

std::string Browser::sendMessageToJS(const std::string& name, const std::string& data, bool enableLog) {
  const std::string instanceId = getInstanceId();
  kLog.info("instanceId: %s: sendMessageToJS(): messageName: %s", instanceId.c_str(), name.c_str());
  MessageObject message;
  message.targetType = "Applet";
  message.targetID = kPageApplet;
  message.targetVersion = "1.0";
  message.targetInstanceID = instanceId;
  message.sourceID = "ZetHearth_core";
  message.sourceVersion = "1.0";
  message.sourceInstanceID = context().getExternalGateway()->getAppletInstanceID();
  message.message = name;
  message.xmlData = data;
  message.enableLog = enableLog;
  return context().getExternalGateway()->sendMessageToHost(message);
}

void Browser::checkForUpdate(const std::string& initConfig) {
  if (alreadyInError("checkForUpdate")) return;
  kLog.info("instanceId: %s: checkForUpdate()", getInstanceId().c_str());
  m_waitEvents.at(CONTAINER_LOAD_COMPLETE)->ResetEvent();
  sendMessageToJS("InitConfig", initConfig, false);  // it holds the profile, access token included
  wait(CONTAINER_LOAD_COMPLETE, initConfigWaitMs);
}

void Browser::initialize() {
  const std::string instanceId = getInstanceId();
  if (m_error != NONE || m_state == INIT) {
    kLog.warn("instanceId: %s: initialize(): already in error: %s", instanceId.c_str(),
              getErrorEnumString(m_error).c_str());
    return;
  }
  kLog.info("instanceId: %s: initialize()", instanceId.c_str());
  sendLifecycleEvent("TESSEL_BROWSER_INIT");
  ApplicationContext& app = context();
  if (const std::string userContext = app.m_userContextXml.get(); !userContext.empty())
    app.sendMessageToJSContainerUI("UserContextData", userContext, false, true);
  app.sendAsyncMessageToHearthcore("HandleDevicePushNotificationStatus", "", false);
  UserProfileData& profile = *app.getUserProfile();
  std::string profileXml;  // holds the access token: never logged
  if (!profile.getAccessToken().empty() && profile.getProfileData(profileXml, nullptr))
    sendMessageToJS("SignInComplete", profileXml, false);
  m_state = INIT;
}

void Browser::reach(BrowserState state) {
  m_state = state;
  m_waitEvents.at(state)->SetEvent();
}

void Browser::fail(BrowserError error) {
  m_error = error;
  for (const BrowserState milestone : kMilestones) m_waitEvents.at(milestone)->SetEvent();
}

void Browser::sendLifecycleEvent(const std::string& subCode, std::map<std::string, std::string> attributes) {
  if (m_analyticsEventCode.empty()) return;
  attributes.merge(baseAttributes());
  context().sendAnalytics(m_analyticsEventCode, attributes, subCode);
}

bool Browser::alreadyInError(const char* handler) const {
  const BrowserError error = m_error;
  if (error == NONE) return false;
  kLog.warn("instanceId: %s: %s(): already in error: %s", getInstanceId().c_str(), handler,
            getErrorEnumString(error).c_str());
  return true;
}
