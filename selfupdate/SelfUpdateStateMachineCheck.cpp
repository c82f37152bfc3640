#include "apps/HearthcoreCommonUtils.h"
#include "apps/MarlHelper.h"
#include "commandcentre/ElevationManagerClient.h"
#include "core/ApplicationContext.h"
#include "core/PrefsManagerWrapper.h"
#include "download/HarlHelper.h"
#include "os/Clock.h"
#include "os/Settings.h"
#include "platform/files/FileUtils.h"
#include "platform/files/OSUtils.h"
#include "platform/http/HTTPUserAgent.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlReader.h"
#include "selfupdate/RunnelLauncher.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "signin/TollanEnv.h"
#include "signin/UserProfileData.h"
#include "ui/panels/PanelsBLManager.h"

using namespace std::chrono_literals;

namespace {

const Log kLog("SelfUpdateStateMachine");

constexpr auto kRetryPause = 200ms;
constexpr const char* kAutoUpdatePreference = "keepAppAlwaysUpToDate";
/// The launcher copy that relaunches the app after an update keeps this folder under the temporary folder.
constexpr const char* kRelaunchFolder = "F14F3523-433D-4E0E-A5DF-0C0AFD3377665";

/// The entry of the version document whose name is `name`; an absent node when there is none.
std::optional<std::string> applicationEntry(const std::string& versionXml, const std::string& name) {
  const XmlReader document(versionXml);
  for (const XmlNode& application : document.nodes("/applications/application")) {
    if (application.text("name") == name) return application.xml();
  }
  return std::nullopt;
}

std::string currentOSVersion() {
  TamselUtils::OSUtils::OSVersion version;
  TamselUtils::OSUtils::GetCurrentOSVersion(version);
  std::string text;
  TamselUtils::OSUtils::GetOSVersionStringFromOSVersion(version, text);
  return text;
}

}  // namespace

RuskInputStruct SelfUpdateStateMachine::documentRequest(const std::string& url) {
  RuskInputStruct request;
  request.serverFullPath = url;
  request.adaptiveThreadCount = false;
  request.keepResumeFile = false;
  request.prefs.singleStreamDownload = true;
  ApplicationContext::GetInstance()->getProxyCrendentials(request.prefs.proxyUserName, request.prefs.proxyPassword);
  return request;
}

void SelfUpdateStateMachine::readPrefAndUpdateService() {
  kLog.trace("readPrefAndUpdateService entered ");
  std::string temporary;
  if (TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kTemporary, temporary)) {
    TamselUtils::FileUtils::DeleteDirectoryAtPath(temporary + "/" + norvu::Hearthcore::RunnelLauncher::kBundleName,
                                                  true);
    TamselUtils::FileUtils::DeleteDirectoryAtPath(temporary + "/" + kRelaunchFolder, true);
  }
  ApplicationContext& context = *ApplicationContext::GetInstance();
  PrefsManagerWrapper& preferences = *context.getPrefsManagerNonEncrypted();
  std::string value;
  preferences.getValue(kAutoUpdatePreference, "", value, true);
  if (!value.empty()) {
    const bool on = value == "ON";
    m_isAutoUpdatePrefOn = on;
    m_autoUpdateMode = on ? 1 : 2;
    return;
  }
  const bool on = context.m_alwaysUpToDateDefault;
  m_isAutoUpdatePrefOn = on;
  preferences.setValue(kAutoUpdatePreference, on ? "ON" : "OFF", true, true);
  m_autoUpdateMode = on ? 1 : 2;
}

int SelfUpdateStateMachine::canSelfUpdate() {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  const bool panelsAllow = context.getPanelsBLManager()->shouldSelfUpdate();
  const bool modalEnded = context.m_modalIdle;
  if (panelsAllow && modalEnded) return SU_ERROR_NONE;
  if (!modalEnded) {
    kLog.info("Canselfupdate failed due container _coanselfupdate flag being false. Will retry in 1 hour");
  }
  sendSelfUpdateDisabledAnalytics(SU_ERROR_CONTAINER_BUSY, modalEnded ? 2 : 1, {});
  return SU_ERROR_CONTAINER_BUSY;
}

int SelfUpdateStateMachine::checkForUpdates() {
  kLog.info("Downloading version xml");
  ApplicationContext& context = *ApplicationContext::GetInstance();
  if (!context.m_contextFetchInProgress) {
    if (const int result = downloadVersionXml(); result != 0) {
      os::Clock::sleep(kRetryPause);
      kLog.warn("Download Version XML call failed. Attempting a second retry...");
      if (const int second = downloadVersionXml(); second != 0) return second;
    }
  }
  m_requestedVersion = context.m_selfUpdateFeatureValue.get();
  kLog.info("Filtering version xml to get application specific xml");
  const std::string entry = getApplicationXML();
  if (entry.empty()) {
    sendSelfUpdateDisabledAnalytics(SU_ERROR_EMPTY_APPLICATION_XML, 1, {});
    return SU_ERROR_EMPTY_APPLICATION_XML;
  }
  kLog.info("Checking for updates");
  const std::string appXmlVersion = XmlReader(entry).text("/application/version");
  if (!m_requestedVersion.empty() && m_requestedVersion != appXmlVersion) {
    kLog.error(
        "Checking for updates: Version mismatch between Tarnby/Dovan and package service call. Skipping Update...");
    sendSelfUpdateDisabledAnalytics(
        SU_ERROR_VERSION_MISMATCH, -1,
        {{"yarrow.dovanVersion", m_requestedVersion}, {"yarrow.appXmlVersion", appXmlVersion}});
    return SU_ERROR_VERSION_MISMATCH;
  }
  MarlHelper& marl = *MarlHelper::getInstance();
  if (!marl.loadMethods(m_marlLibraryPath) ||
      marl.m_marlSelfUpdateCheckFn(entry.c_str(), m_selfUpdateInfo.get()) == 0) {
    kLog.warn("Self Update Check failed in Marl");
    sendSelfUpdateDisabledAnalytics(SU_ERROR_MARL_CHECK_FAILED, 0, {});
    return SU_ERROR_MARL_CHECK_FAILED;
  }
  return SU_ERROR_NONE;
}

int SelfUpdateStateMachine::downloadVersionXml() {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  std::multimap<std::string, std::string> params{
      {"name", "Starloom"},
      {"name", "LumoRunnel"},
      {"osVersion", currentOSVersion()},
      {"platform", norvu::Hearthcore::HearthcoreCommonUtils::getPlatformForServiceCalls()}};
  if (const std::string version = context.m_selfUpdateFeatureValue.get(); !version.empty()) {
    params.emplace("version", version);
  } else {
    kLog.warn("Self-Update Check: Making call without version number. It's empty, will fetch the public release...!");
  }
  RuskInputStruct request = documentRequest(getResolvedPackageServiceUrl(params));
  request.prefs.urlAlreadyEncoded = true;  // its values are escaped already, and must stay so
  std::map<std::string, std::string>& headers = request.prefs.customHTTPHeaders;
  headers["Authorization"] = context.getUserProfile()->getAccessToken();  // never logged
  headers["x-norvu-app-id"] = "tessel-container-desktop";
  headers["x-norvu-app-version"] = context.getApplicationVersionString();
  headers["x-api-key"] = TollanEnv::m_client_id.value(context.m_identityEnvironment.get());
  headers["User-Agent"] = norvu::Starloom::HTTPUserAgent::getHTTPUserAgentForHarrow();
  request.prefs.noRetryOnSpecificHttpErrors = context.m_contextFetchInProgress;

  std::string document;
  HarlHelper helper;
  const int result = helper.downloadTextFileInMemory(request, document);
  if (result == 0) {
    setVersionXML(std::move(document));
    return SU_ERROR_NONE;
  }
  int type = 0;
  int code = 0;
  helper.getHarlError(type, code);
  kLog.warn("Unable to fetch the version xml from server. Error code: %d Harl Error type: %d Harl Error code: %d",
            result, type, code);
  sendSelfUpdateDisabledAnalytics(
      SU_ERROR_PACKAGE_SERVICE_CALL, result,
      {{"yarrow.HarlErrorCode", std::to_string(code)}, {"yarrow.HarlErrorType", std::to_string(type)}});
  return SU_ERROR_PACKAGE_SERVICE_CALL;
}

std::string SelfUpdateStateMachine::getResolvedPackageServiceUrl(
    const std::multimap<std::string, std::string>& params) {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  const bool useCdn = context.m_useCdnUrl;
  std::string url = context.getPrefsManager()->getNamespaceProperty(
      "tessel.container", useCdn ? "packageServiceURL" : "packageServiceURL_Harrow", "");
  if (url.empty()) {
    const auto settings = os::settings();
    url = useCdn ? settings->packageServiceURL : settings->packageServiceHarrowURL;
  }
  // Values come from feature data and the machine: each is percent-encoded, so a plain word or a dotted number
  // stays as it is and nothing else can add a parameter.
  char separator = '?';
  for (const auto& [name, value] : params) {
    std::string encodedName = name;
    std::string encodedValue = value;
    StringUtils::GetURLEncodedString(encodedName);
    StringUtils::GetURLEncodedString(encodedValue);
    url += separator + encodedName + "=" + encodedValue;
    separator = '&';
  }
  kLog.info("The resolved URL for package service is %s", url.c_str());
  return url;
}

std::string SelfUpdateStateMachine::getApplicationXML() {
  const std::optional<std::string> entry = applicationEntry(getVersionXML(), "Starloom");
  if (!entry) return "";
  std::string version = XmlReader(*entry).text("/application/version");
  const std::lock_guard lock(m_versionMutex);
  m_appXmlVersion = std::move(version);
  return *entry;
}

std::string SelfUpdateStateMachine::getRunnelVersionfromApplicationXML() {
  const std::string document = getVersionXML();
  if (document.empty()) return "";
  const std::optional<std::string> entry = applicationEntry(document, "LumoRunnel");
  return entry ? XmlReader(*entry).text("/application/version") : "";
}

std::string SelfUpdateStateMachine::getCdnUrl() {
  return XmlReader(getVersionXML()).text("/applications/cdn/secure");
}
