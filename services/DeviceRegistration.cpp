#include "services/DeviceRegistration.h"

#include <json/value.h>

#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/ApplicationContext.h"
#include "core/MessageObject.h"
#include "core/PrefsManagerWrapper.h"
#include "os/Condition.h"
#include "os/Settings.h"
#include "platform/files/OSUtils.h"
#include "platform/http/HTTPConnector.h"
#include "platform/http/HTTPUserAgent.h"
#include "platform/json/JsonView.h"
#include "platform/json/Xml2Json.h"
#include "platform/locale/LocalizationUtils.h"
#include "platform/logging/Log.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "signin/TollanEnv.h"
#include "signin/UserProfileData.h"
#include "ui/JSManager.h"

namespace {

constexpr Log kLog{"HearthcoreMessageHandler"};
constexpr const char* kAppID = "StarloomDesktopCaddo";
constexpr const char* kDevicePath = "/quell/v1/user/device";
constexpr const char* kGuidPreference = "QuellGuid";
constexpr int kTimeoutSeconds = 50;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

/// Whether `value` can stand as a header value: a line break would end its line and start another, and a NUL would
/// cut it short.
bool fitsHeader(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

/// One upload at a time: a registration that finds no GUID while another upload is under way waits for that
/// upload's answer instead of registering the device a second time. The upload sends to the host, which may call
/// back on the same thread: that call takes part in the turn it is inside of.
class UploadTurn {
public:
  /// Waits for the upload under way on another thread, if any; no turn when the thread is asked to stop meanwhile.
  UploadTurn() {
    std::unique_lock lock(s_mutex);
    const bool inside = s_owner == std::this_thread::get_id();
    m_owns = !inside && s_free.wait(lock, [] { return s_owner == std::thread::id(); });
    m_held = inside || m_owns;
    if (m_owns) s_owner = std::this_thread::get_id();
  }
  ~UploadTurn() {
    if (!m_owns) return;
    {
      const std::lock_guard lock(s_mutex);
      s_owner = {};
    }
    s_free.notifyAll();
  }
  UploadTurn(const UploadTurn&) = delete;
  UploadTurn& operator=(const UploadTurn&) = delete;

  explicit operator bool() const { return m_held; }

private:
  static inline std::mutex s_mutex;       // guards s_owner; never held across a request
  static inline std::thread::id s_owner;  // the thread whose upload is under way, if any
  static inline os::Condition s_free;
  bool m_held = false;
  bool m_owns = false;
};

std::string storedGuid() {
  return context().getUserProfile()->field(&UserProfileData::m_quellGuid);
}

std::string localeCode() {
  std::string locale;
  TamselUtils::LocalizationUtils::GetOSLocale(locale);
  return locale;
}

/// The member `name` of `applications` as an array: itself when it is one, else an array holding it ("" when absent).
Json::Value asArray(const JsonView& applications, const char* name) {
  const JsonView member = applications[name];
  if (member.isArray()) return member.value();
  Json::Value array(Json::arrayValue);
  array.append(member.isNull() ? Json::Value("") : member.value());
  return array;
}

/// The device record without its applications.
Json::Value deviceRecord() {
  const UserProfileData& profile = *context().getUserProfile();
  TamselUtils::OSUtils::OSVersion version;
  TamselUtils::OSUtils::GetCurrentOSVersion(version);
  std::string osName;
  std::string osVersion;
  TamselUtils::OSUtils::GetCurrentOSName(version, osName);
  TamselUtils::OSUtils::GetOSVersionStringFromOSVersion(version, osVersion);
  std::int64_t offset = 0;
  TamselUtils::OSUtils::GetTimeZoneOffset(offset);

  Json::Value record(Json::objectValue);
  if (std::string name = profile.field(&UserProfileData::m_deviceName); !name.empty()) record["device-name"] = name;
  record["device-platform"] = "OSX";
  record["device-type"] = "Desktop";
  record["device-os"] = osName;
  record["device-os-version"] = osVersion;
  record["device-locale"] = localeCode();
  record["provisioning-device-id"] = profile.field(&UserProfileData::m_deviceID);
  record["timezone-offset"] = Json::Value(static_cast<Json::Int64>(offset));  // a whole number
  return record;
}

/// Adds "applications" and "incompatible-applications" from the payload; a payload that is not XML adds neither.
void addApplications(Json::Value& record, const std::string& payload) {
  std::string applicationsXml;
  addStarloomSpecificDataToQuell(applicationsXml, payload.empty() ? "<applications/>" : payload);
  if (applicationsXml.empty()) return;
  Json::Value converted;
  if (!parseJson(xml2json(applicationsXml.c_str()), converted)) {
    kLog.warn("Cannot process request. Not able to parse apps json payload");
    return;
  }
  // A root other than "applications" reads as an empty list: only the desktop app's own entry goes.
  const JsonView applications = JsonView(converted)["applications"];
  if (!applications.isObject()) {
    Json::Value own;
    addStarloomSpecificDataToQuell(applicationsXml, "<applications/>");
    if (!parseJson(xml2json(applicationsXml.c_str()), own)) return;
    converted = own;
  }
  const JsonView list = JsonView(converted)["applications"];
  record["applications"] = asArray(list, "application");
  record["incompatible-applications"] = asArray(list, "incompatible-application");
}

}  // namespace

int sendDeviceServiceRequest(ApplicationContext& app, const std::string& host, const std::string& path,
                             const std::string& method, const std::string& deviceId, const std::string& body,
                             std::string& answer) {
  TamselUtils::HTTPRequest request;
  request.server = "https://" + host;
  request.path = path;
  request.method = method;
  request.body = body;
  request.timeout = kTimeoutSeconds;
  request.headers = {
      {"x-norvu-app-id", kAppID},
      {"Authorization", "Bearer " + app.getUserProfile()->getAccessToken()},
      {"x-norvu-device-id", deviceId},
      {"Content-Type", "application/json"},
      {"x-api-key", TollanEnv::m_client_id.value(app.m_identityEnvironment.get())},
  };
  for (const auto& [name, value] : request.headers) {
    if (!fitsHeader(value)) {
      kLog.warn("A value of the header %s breaks its line. Not sending the request", name.c_str());
      return 4;
    }
  }
  std::string user;
  std::string password;
  app.getProxyCrendentials(user, password);
  TamselUtils::HTTPConnector connector;
  connector.setLogger(nullptr);
  if (!user.empty()) connector.setProxyCredentials(user, password);
  return connector.sendHTTPRequest(request, nullptr, answer);
}

std::string isQuellServiceEnabled(const MessageObject& /*message*/) {
  return "true";
}

namespace {

/// The upload itself; the caller holds the upload turn.
std::string upload(const std::string& payload) {
  kLog.info("Inside: UploadDataToQuell");
  ApplicationContext& app = context();
  if (!app.isAccessTokenValid()) {
    kLog.warn("UploadDataToQuell: Current User Access-Token is invalid. Ignoring the request");
    return "";
  }
  UserProfileData& profile = *app.getUserProfile();
  if (profile.field(&UserProfileData::m_deviceID).empty()) {
    kLog.warn("UploadDataToQuell: Provisioning Device ID is not available. Ignoring the request");
    return "";
  }

  Json::Value record = deviceRecord();
  addApplications(record, payload);
  const std::string body = toFastJson(record);

  std::string host = app.m_quellServiceUrl.get();
  if (host.empty()) host = os::settings()->quellServiceHost;
  host = app.getPrefsManager()->getNamespaceProperty("tessel.container", "AppRegistryServiceBaseURL", host.c_str());
  std::string path = app.m_quellServicePath.get();
  if (path.empty()) path = kDevicePath;
  kLog.info("UploadDataToQuell: URL is %s", host.c_str());

  std::string stored = storedGuid();
  const std::string user = profile.getUserID();
  std::string answer;
  const int result = sendDeviceServiceRequest(app, host, path, "POST", stored, body, answer);
  if (result != 0) {
    kLog.warn("UploadDataToQuell: Request to server failed  retStatus= %d", result);
    return stored;
  }
  if (answer.empty()) return stored;

  std::string guid = stored;
  Json::Value parsed;
  if (!parseJson(answer, parsed)) {
    kLog.warn("Cannot parse the out response form http request");
  } else if (const JsonView deviceId = JsonView(parsed)["deviceId"]; deviceId.isNull()) {
    // An answer without a GUID keeps the one the machine has.
    kLog.info("UploadDataToQuell: Request successful to Quell. No GUID returned; keeping %s", stored.c_str());
  } else if (!fitsHeader(deviceId.asString())) {
    // Every later request carries the GUID as a header: kept, it would stop them all.
    kLog.warn("UploadDataToQuell: the returned GUID cannot be sent back as a header. Not keeping it");
  } else {
    guid = deviceId.asString();
    kLog.info("UploadDataToQuell: Request successful to Quell. Return GUID is %s", guid.c_str());
  }
  // A sign-out during the request has cleared the registration; an answer for the user who left is not kept.
  if (guid != stored && (profile.getUserID() != user || !app.isAccessTokenValid())) {
    kLog.warn("UploadDataToQuell: the user signed out during the request. Not keeping the returned GUID");
    return storedGuid();
  }
  if (guid != stored) {
    profile.setField(&UserProfileData::m_quellGuid, guid);
    app.getPrefsManagerNonEncrypted()->setValue(kGuidPreference, guid, true, false);
  }
  return guid;
}

}  // namespace

std::string UploadDataToQuell(const MessageObject& message) {
  const UploadTurn turn;
  if (!turn) return storedGuid();
  return upload(message.xmlData);
}

void addStarloomSpecificDataToQuell(std::string& out, const std::string& xml) {
  XmlReader applications(xml.empty() ? "<applications/>" : xml);
  if (!applications) return;
  TamselUtils::XMLParser& parser = applications.parser();
  TamselUtils::XMLNodeHandle own = nullptr;
  if (!parser.addChildToNode("application", "", applications.handle(), &own)) return;
  parser.addChildToNode("sapcode", "VRDQ", own);
  parser.addChildToNode("version", norvu::Starloom::kApplicationVersion, own);
  parser.addChildToNode("locale", localeCode(), own);
  parser.getXMLString(out);
}

void populateQuellGuid(const bool& reRegister) {
  kLog.trace("Inside populateQuellGuid");
  ApplicationContext& app = context();
  // The look for a GUID waits for an upload under way, whose answer it then finds.
  if (const UploadTurn turn; turn) {
    std::string guid;
    app.getPrefsManagerNonEncrypted()->getValue(kGuidPreference, "", guid, false);
    app.getUserProfile()->setField(&UserProfileData::m_quellGuid, guid);
    kLog.info("Inside populateQuellGuid - Found following Quell Guid in preferences %s", guid.c_str());
    if (reRegister) {
      kLog.trace("Inside populateQuellGuid: Re-Registration Request");
      upload("");
    } else if (guid.empty()) {
      kLog.trace(
          "Inside populateQuellGuid: Quell Guid is not found in preferences. So making call to server with empty "
          "data to get it...");
      upload("");
    }
  }
  const std::string payload = XmlBuilder("data").add("QuellGuid", storedGuid()).pretty();
  app.getJSManager()->sendMessageToJS("UpdateQuellGuid", payload);
  app.sendAsyncMessageToContainerUI("UpdateQuellGuid", payload, false);
}

std::string DeviceRegistered(const MessageObject& message) {
  ApplicationContext& app = context();
  if (const XmlReader payload(message.xmlData); payload) {
    const std::string pushDeviceID = payload.text("//device-id");
    bool changed = false;
    // The push service's deletion at sign-out carries the id as a header.
    if (!fitsHeader(pushDeviceID)) {
      kLog.warn("DeviceRegistered: the push device id cannot be sent as a header. Not keeping it");
    } else {
      const TamselUtils::AutoAcquireCriticalSection lock(app.m_devicePushLock);
      changed = !pushDeviceID.empty() && pushDeviceID != app.m_pushDeviceId.get();
      if (changed) app.m_pushDeviceId.set(pushDeviceID);
    }
    if (changed) {
      kLog.info("PushDeviceID has been changed");
      app.getPrefsManagerNonEncrypted()->setValue("PushDeviceID", pushDeviceID, true, false);
    }
  }
  populateQuellGuid(false);
  return "true";
}

std::string DeviceUnRegistered(const MessageObject& /*message*/) {
  context().cleanUpPushDeviceID();
  return "true";
}

std::string UpdateMachineDeviceToken(const MessageObject& message) {
  context().setDeviceTokenForPushNotifications(message.xmlData);
  return "true";
}

std::string HandleDevicePushNotificationStatus(const MessageObject& /*message*/) {
  context().handleDevicePushStatus();
  return "true";
}
