#include "signin/profile/AvatarManager.h"

#include <json/value.h>

#include <optional>

#include "core/ApplicationContext.h"
#include "core/PrefsManagerWrapper.h"
#include "os/Settings.h"
#include "platform/cache/SecureDiskCache.h"
#include "platform/files/FileUtils.h"
#include "platform/http/HTTPConnector.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"
#include "signin/TollanEnv.h"
#include "signin/profile/ProfileRequest.h"
#include "signin/profile/UserProfileData.h"

namespace {

constexpr Log kLog{"AvatarManager"};

using TamselUtils::FileUtils;

constexpr int kPublicProfileTimeoutSeconds = 80;
// A public profile holds a name and the URLs of a few pictures: a few kilobytes.
constexpr std::size_t kPublicProfileMaxBytes = 1024 * 1024;
constexpr int kNotModified = 304;
// The pictures for one and for two device pixels per point: the first larger than these sizes.
constexpr int kLargest1xSize = 63;
constexpr int kLargest2xSize = 127;

ApplicationContext& context() {
  return *ApplicationContext::GetInstance();
}

std::string userId() {
  return context().getUserProfile()->getUserID();
}

// The user id names the cache folder; one that would name another folder, or none, gets no cache.
bool namesOneFolder(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

// The user id as one path segment; "@" stays as the service expects it.
std::optional<std::string> asPathSegment(const std::string& id) {
  std::string encoded = id;
  if (!StringUtils::GetURLEncodedString(encoded)) return std::nullopt;
  for (auto at = encoded.find("%40"); at != std::string::npos; at = encoded.find("%40", at + 1)) {
    encoded.replace(at, 3, "@");
  }
  return encoded;
}

// The connector keeps the server's spelling of header names.
std::string entityTag(const TamselUtils::HTTPResponseHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (StringUtils::ToLower(name) == "etag") return value;
  }
  return "";
}

}  // namespace

AvatarManager::AvatarManager() = default;

void AvatarManager::fetchUserProfileData() {
  kLog.info("Inside fetchUserProfileData");
  const std::lock_guard fetching(m_fetchMutex);
  ApplicationContext& app = context();
  if (!app.isAccessTokenValid()) {
    kLog.info("Current user access token is invalid. Showing the default image");
    return;
  }
  // The answer is for this user, and only while they stay signed in.
  const std::uint64_t resets = resetCount();
  const std::string user = userId();

  std::optional<TamselUtils::SecureDiskCache> cache;
  if (const std::string folder = getAvatarUserFolderPath(); !folder.empty()) cache.emplace(folder);
  const std::string etagPath = getAvatarUserEtagFilePath();
  const std::string cached = cache ? cache->readCacheFile() : std::string();
  const std::string etag = cached.empty() ? "0" : getAvatarUserEtagVal();

  TamselUtils::HTTPRequest request;
  const std::string env = app.getPrefsManager()->getNamespaceProperty("tessel.container", "TOLLAN_ENV", "");
  if (env != "STG") {
    request.server = os::settings()->publicProfileURL;
  } else {
    kLog.info("Fetch user profile from stage server");
    request.server = app.getPrefsManager()->getNamespaceProperty("tessel.container", "AvatarURL", "");
    if (request.server.empty()) {
      kLog.warn("AvatarURL is not present in stage config file hence showing default pic");
      return;
    }
  }
  const auto segment = asPathSegment(user);
  if (!segment) {
    kLog.warn("UpdateUserProfilePic: the user id is not text");
    return;
  }
  request.path = "/v2/users/" + *segment + "?api_key=" + TollanEnv::m_client_id.value(app.m_identityEnvironment.get());
  request.method = "GET";
  request.headers["Authorization"] = "Bearer " + app.getUserProfile()->getAccessToken();
  request.headers["If-None-Match"] = etag;
  request.timeout = kPublicProfileTimeoutSeconds;
  request.maxResponseBytes = kPublicProfileMaxBytes;

  TamselUtils::HTTPConnector connector;
  TamselUtils::HTTPResponseHeaders headers;
  std::string body;
  const auto result = sendProfileRequest(app, connector, request, headers, body);
  const auto status = connector.getHTTPResponseCode();
  kLog.info("httpResponseCode %d", static_cast<int>(status));
  if (result != TamselUtils::HTTP_SUCCESS) {
    kLog.warn("UpdateUserProfilePic: HTTP Request Failure");
    return;
  }

  if (userId() != user || resetCount() != resets) {
    kLog.info("UpdateUserProfilePic: the user signed out meanwhile; the answer is dropped");
    return;
  }

  std::string data;
  if (status == kNotModified) {
    data = cached;
  } else {
    data = body;
    if (cache) {
      cache->writeCacheFile(body, "");
      if (!etagPath.empty()) FileUtils::CreateFileWithContentAtPath(etagPath, entityTag(headers));
    }
  }
  if (!applyPublicProfile(data, resets)) kLog.info("UpdateUserProfilePic: the user signed out meanwhile");
}

std::string AvatarManager::getUserProfileData() {
  kLog.info("getUserProfileData");
  ApplicationContext& app = context();
  const UserProfileData& profile = *app.getUserProfile();
  std::string url1x;
  std::string url2x;
  getAvatarProfilePic(url1x, url2x);
  // The service's users are named by their e-mail address here.
  return XmlBuilder("config")
      .add("userId", profile.field(&UserProfileData::m_email))
      .add("userName", getAvatarUserName())
      .add("userDisplayName", profile.field(&UserProfileData::m_displayName))
      .add("isSignOutEnable", trueOrFalse(app.m_signOutEnabled))
      .add("profilePicUrl_1x", url1x)
      .add("profilePicUrl_2x", url2x)
      .pretty();
}

void AvatarManager::resetAvatarData() {
  const TamselUtils::AutoAcquireCriticalSection lock(m_lock);
  m_avatarUserName.clear();
  m_pictureUrls.clear();
  ++m_resets;
}

std::uint64_t AvatarManager::resetCount() {
  const TamselUtils::AutoAcquireCriticalSection lock(m_lock);
  return m_resets;
}

std::string AvatarManager::getAvatarUserName() {
  std::string name;
  {
    const TamselUtils::AutoAcquireCriticalSection lock(m_lock);
    name = m_avatarUserName;
  }
  return name.empty() ? context().getUserProfile()->field(&UserProfileData::m_firstName) : name;
}

void AvatarManager::getAvatarProfilePic(std::string& url1x, std::string& url2x) {
  const TamselUtils::AutoAcquireCriticalSection lock(m_lock);
  auto entry = m_pictureUrls.begin();
  for (; entry != m_pictureUrls.end(); ++entry) {
    url1x = entry->second;
    if (entry->first > kLargest1xSize) break;
  }
  if (entry == m_pictureUrls.end()) return;
  // The larger picture is looked for from the smaller one on.
  for (; entry != m_pictureUrls.end(); ++entry) {
    url2x = entry->second;
    if (entry->first > kLargest2xSize) break;
  }
}

std::string AvatarManager::getAvatarUserFolderPath() {
  const std::string user = userId();
  if (!namesOneFolder(user)) return "";
  std::string folder;
  if (!FileUtils::GetDirectoryPath(FileUtils::kUserNorvuTamsel, folder) || !FileUtils::AppendPath(folder, "Avatar") ||
      !FileUtils::AppendPath(folder, user)) {
    return "";
  }
  if (!FileUtils::PathExists(folder)) FileUtils::CreateDirectoryAtPathEx(folder);
  return folder;
}

std::string AvatarManager::getAvatarUserEtagFilePath() {
  std::string path = getAvatarUserFolderPath();
  if (path.empty() || !FileUtils::AppendPath(path, "cookie")) return "";
  return path;
}

std::string AvatarManager::getAvatarUserEtagVal() {
  std::string etag;
  const std::string path = getAvatarUserEtagFilePath();
  if (path.empty() || !FileUtils::LoadContentOfFileAtPath(path, etag) || etag.empty()) return "0";
  return etag;
}

void AvatarManager::setAvatarUserEtagVal(const std::string& etag) {
  if (const std::string path = getAvatarUserEtagFilePath(); !path.empty()) {
    FileUtils::CreateFileWithContentAtPath(path, etag);
  }
}

void AvatarManager::parsedatafromGalletaProfile(const std::string& json) {
  applyPublicProfile(json, std::nullopt);
}

bool AvatarManager::applyPublicProfile(const std::string& json, std::optional<std::uint64_t> resets) {
  PublicProfile found;
  Json::Value root;
  const bool parsed = parseJson(json, root);
  if (parsed) {
    std::string output;
    traverseJSONGalleta(JsonView(root), "", output, found);
  }
  {
    const TamselUtils::AutoAcquireCriticalSection lock(m_lock);
    if (resets && *resets != m_resets) return false;
    m_avatarUserName = std::move(found.firstName);
    m_pictureUrls = std::move(found.pictureUrls);
  }
  if (!parsed) kLog.warn("parseImagefromGalletaProfile: Not able to parse json payload");
  return true;
}

// Takes "user.first_name" and the members of "user.images", named by picture size. These keys are matched with
// their case.
bool AvatarManager::traverseJSONGalleta(const JsonView& value, const std::string& path, std::string& output,
                                        PublicProfile& found) {
  if (value.isNull()) {
    output.clear();
  } else if (value.isString()) {
    output = value.asString();
  } else if (value.isArray()) {
    for (const JsonView& element : value.elements()) {
      std::string scratch;
      traverseJSONGalleta(element, "", scratch, found);
    }
  } else if (value.isObject()) {
    for (const std::string& name : value.memberNames()) {
      const std::string key = path + "." + name;
      const JsonView member = value.exactMember(name);
      if (key == ".user" || key == ".user.images") {
        traverseJSONGalleta(member, key, output, found);
      } else if (key == ".user.first_name") {
        traverseJSONGalleta(member, key, output, found);
        found.firstName = output;
      } else if (key.find(".user.images.") != std::string::npos) {
        // A picture that is not a string has no URL.
        std::string url;
        traverseJSONGalleta(member, key, url, found);
        found.pictureUrls.emplace(StringUtils::NativeStringToInt(name), url);
      }
    }
  }
  return true;
}
