#include "apps/deeplinks/OpenDocumentHandler.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "apps/CrailInterfaceHelper.h"
#include "apps/deeplinks/DeepLinkWorkflowData.h"
#include "core/ApplicationContext.h"
#include "download/HarlHelper.h"
#include "download/engine/RuskPreference.h"
#include "os/Stop.h"
#include "platform/files/FileUtils.h"
#include "platform/logging/Log.h"
#include "platform/process/ProcessUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr Log kLog{"OpenDocumentHandler"};

using TamselUtils::FileUtils;

constexpr const char* kListSeparator = "{|}";
constexpr std::string_view kWildcard = "xx.";
constexpr const char* kFallbackFileName = "temp.dat";
constexpr std::uint64_t kDocumentSegmentSize = 512000;
constexpr const char* kDocPathOnly = "{docPathOnly}";
constexpr const char* kDocPathToken = "{docPath}";

// The host of a URL as a browser reads it: after the scheme and any user information, up to the port, path, query
// or fragment.
std::string_view authorityOf(std::string_view rest) {
  return rest.substr(0, rest.find_first_of("/?#"));
}

std::string_view hostOf(std::string_view authority) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (const std::size_t colon = authority.rfind(':');
      colon != std::string_view::npos &&
      authority.find_first_not_of("0123456789", colon + 1) == std::string_view::npos) {
    authority = authority.substr(0, colon);
  }
  return authority;
}

// A plain entry. One that names only a scheme and a host matches that host alone, not a longer name that begins
// with it.
bool matchesPrefix(std::string_view url, std::string_view entry) {
  if (!url.starts_with(entry)) return false;
  const std::size_t scheme = entry.find("://");
  const bool hasPath = scheme != std::string_view::npos && entry.find('/', scheme + 3) != std::string_view::npos;
  if (hasPath || scheme == std::string_view::npos) return true;
  std::string_view after = url.substr(entry.size());
  if (after.starts_with(':')) {
    // A port belongs to the same host.
    after.remove_prefix(1);
    const std::size_t digits = std::min(after.find_first_not_of("0123456789"), after.size());
    if (digits == 0) return false;
    after.remove_prefix(digits);
  }
  return after.empty() || after.front() == '/' || after.front() == '?' || after.front() == '#';
}

bool matchesDomain(std::string_view url, std::string_view entry) {
  const std::size_t marker = entry.find(kWildcard);
  if (marker == std::string_view::npos) return false;
  const std::string_view prefix = entry.substr(0, marker);
  const std::string_view domain = entry.substr(marker + kWildcard.size());
  if (domain.empty() || !url.starts_with(prefix)) return false;
  const std::string_view host = hostOf(authorityOf(url.substr(prefix.size())));
  return host == domain ||
         (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

// Whether the allow list `list` admits `url`. Only a URL that the downloader reads as written can match: its host
// is then the one compared here.
bool allowedBy(const std::string& list, std::string_view url) {
  if (url.find('\\') != std::string_view::npos || !RuskPreference::parseServerUrl(url)) return false;
  std::vector<std::string> entries;
  StringUtils::SplitStrings(entries, StringUtils::Trim(list, " \t\r\n"), kListSeparator);
  return std::ranges::any_of(entries, [url](const std::string& entry) {
    if (entry.empty()) return false;
    return entry.find(kWildcard) != std::string::npos ? matchesDomain(url, entry) : matchesPrefix(url, entry);
  });
}

// The text after the last "/", or the fallback name for one that could not name a file of its own.
std::string fileNameOf(const std::string& path) {
  std::string name = kFallbackFileName;
  FileUtils::GetFileNameFromPath(path, name);
  if (name.empty() || name == "." || name == "..") name = kFallbackFileName;
  return name;
}

}  // namespace

bool OpenDocumentHandler::isURLAllowed(const std::string& url) {
  return allowedBy(ApplicationContext::GetInstance()->m_allowedDocumentDomains.get(), url);
}

bool OpenDocumentHandler::isProductInstalled(const std::string& sapCode, const std::string& minVersion,
                                             std::string& version, std::string& platform) {
  std::string installed;
  norvu::CrailInterfaceHelper::getInstance("")->getAllInstalledProductsInfo(installed);
  const XmlReader document(installed);
  if (!document) {
    kLog.warn("Error parsing installedAppsStr from apps panel: %s", installed.c_str());
    return false;
  }
  const std::vector<XmlNode> products = document.nodes("/ProductsInfo/ProductInfo");
  if (products.empty()) {
    kLog.warn("No installed app in installedAppsStr from apps panel: %s", installed.c_str());
    return false;
  }
  for (const XmlNode& product : products) {
    const std::map<std::string, std::string> fields = product.childTexts();
    const auto field = [&fields](const char* name) {
      const auto found = fields.find(name);
      return found == fields.end() ? std::string() : found->second;
    };
    if (field("SAPCode") != sapCode) continue;
    if (minVersion.empty() || StringUtils::CompareNumericalVersionStrings(field("ScrivoVersion"), minVersion) >= 0) {
      version = field("ScrivoVersion");
      platform = field("Platform");
      return true;
    }
  }
  return false;
}

bool OpenDocumentHandler::updateProgressOnUI(const DeepLinkWorkflowData& data, int progress, bool remove,
                                             bool forceShow) {
  if (data.m_workflowType != WORKFLOW_TYPE_OPEN_DOCUMENT) return false;
  if (data.getWorkflowParam("docType") == "cloud") return true;
  const std::string status = XmlBuilder("data")
                                 .add("workflowIdentifier", data.m_workflowId)
                                 .add("docName", fileNameOf(data.getWorkflowParam("docPath")))
                                 .add("sapCode", data.getWorkflowParam("sapCode"))
                                 .add("progress", progress)
                                 .add("remove", remove ? "true" : "false")
                                 .add("forceShow", forceShow ? "true" : "false")
                                 .pretty();
  ApplicationContext::GetInstance()->sendMessageToJSContainerUI("UpdateOpenDocumentDeepLinkWorkflowStatus", status,
                                                                false, true);
  return true;
}

bool OpenDocumentHandler::downloadDocumentProgressCallback(int percent, const void* context) {
  const auto& data = *static_cast<const DeepLinkWorkflowData*>(context);
  if (data.m_isCancelled) return false;
  if (percent < 1) return true;
  updateProgressOnUI(data, percent, false, false);
  return true;
}

bool OpenDocumentHandler::downloadDocument(const DeepLinkWorkflowData& data, const std::string& url,
                                           std::string& localPath) {
  updateProgressOnUI(data, 0, false, false);
  RuskInputStruct request;
  request.serverFullPath = url;
  ApplicationContext::GetInstance()->getProxyCrendentials(request.prefs.proxyUserName, request.prefs.proxyPassword);
  request.prefs.segmentSize = kDocumentSegmentSize;
  // A server on the list cannot hand the download on to one that is not.
  request.redirectAllowed = [list = ApplicationContext::GetInstance()->m_allowedDocumentDomains.get()](
                                const std::string& target) { return allowedBy(list, target); };
  std::string folder;
  FileUtils::GetDirectoryPath(FileUtils::kTemporary, folder);
  FileUtils::AppendPath(folder, StringUtils::GUIDString());
  // Only this user may see the document.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    kLog.warn("Cannot create the document folder %s", folder.c_str());
  }
  request.targetFolderPath = folder;
  request.targetFileName = fileNameOf(url);
  localPath = folder + "/" + request.targetFileName;

  HarlHelper download;
  if (download.downloadFileAtPath(request, &downloadDocumentProgressCallback, &data) == 0) {
    updateProgressOnUI(data, 100, false, false);
    return true;
  }
  if (!data.m_isCancelled) updateProgressOnUI(data, -1, false, false);
  int type = 0;
  int code = 0;
  download.getHarlError(type, code);
  kLog.warn("Document download failed, error type: %d code: %d", type, code);
  return false;
}

int OpenDocumentHandler::execute(DeepLinkWorkflowData& data) {
  kLog.trace("Executing open document workflow");
  const std::string docType = data.getWorkflowParam("docType");
  const std::string docPath = data.getWorkflowParam("docPath");
  const std::string sapCode = data.getWorkflowParam("sapCode");
  const std::string minVersion = data.getWorkflowParam("minVersion");
  const std::string cmdline = data.getWorkflowParam("cmdline");
  std::string uri = data.getWorkflowParam("uri");
  if (docType.empty() || docPath.empty() || sapCode.empty()) {
    kLog.warn("Insufficient workflow parameters");
    return DEEPLINK_ERROR_INVALID_DATA;
  }
  if (docType != "cloud" && docType != "download") {
    kLog.warn("Invalid document type");
    return DEEPLINK_ERROR_INVALID_DATA;
  }
  if (docType == "download" && !isURLAllowed(docPath)) {
    kLog.warn("Document download URL is not allowed.");
    return DEEPLINK_ERROR_INVALID_DATA;
  }
  std::string version;
  std::string platform;
  if (!isProductInstalled(sapCode, minVersion, version, platform)) {
    kLog.warn("Required app: %s is not installed", sapCode.c_str());
    return DEEPLINK_ERROR_APP_NOT_INSTALLED;
  }
  // A stop that came while the install manager answered: nothing is fetched or opened any more.
  if (os::stopRequested()) return DEEPLINK_ERROR_USER_CANCELLED;
  kLog.info("Required app: %s is installed. Downloading the document", sapCode.c_str());

  std::string localPath = docPath;
  if (docType == "download") {
    const bool downloaded = downloadDocument(data, docPath, localPath);
    if (!downloaded) kLog.warn("Failed to download document: %s", docPath.c_str());
    // A cancel that came during the download stands, even when the last bytes arrived.
    if (data.m_isCancelled) return DEEPLINK_ERROR_USER_CANCELLED;
    if (!downloaded) return DEEPLINK_ERROR_DOC_DOWNLOAD_FAILED;
  }

  if (!uri.empty()) {
    StringUtils::Replace(uri, kDocPathToken, localPath);
    if (!TamselUtils::ProcessUtils::OpenURL(uri, true)) {
      kLog.warn("Error in opening app: %s version: %s via URI: %s", sapCode.c_str(), version.c_str(), uri.c_str());
      return DEEPLINK_ERROR_APP_LAUNCH_FAILED;
    }
    kLog.info("Successfully launched app: %s version: %s via URI: %s", sapCode.c_str(), version.c_str(), uri.c_str());
    return DEEPLINK_ERROR_NONE;
  }
  if (cmdline == kDocPathOnly) {
    if (!TamselUtils::ProcessUtils::OpenDocument(localPath)) {
      kLog.warn("Error in opening document at path: %s", localPath.c_str());
      return DEEPLINK_ERROR_APP_LAUNCH_FAILED;
    }
    kLog.info("Successfully opened document at path: %s", localPath.c_str());
    return DEEPLINK_ERROR_NONE;
  }
  std::string argument = localPath;
  if (!cmdline.empty()) {
    argument = cmdline;
    StringUtils::Replace(argument, kDocPathToken, localPath);
  }
  if (norvu::CrailInterfaceHelper::getInstance("")->launchApp(sapCode, version, platform, true, {argument}) != 0) {
    kLog.warn("Error in launching app: %s version: %s", sapCode.c_str(), version.c_str());
    return DEEPLINK_ERROR_APP_LAUNCH_FAILED;
  }
  kLog.info("Successfully launched app: %s version: %s with document: %s", sapCode.c_str(), version.c_str(),
            localPath.c_str());
  return DEEPLINK_ERROR_NONE;
}
