#include "standins/identity/IdentityService.h"

#include <json/value.h>

#include "platform/json/JsonView.h"
#include "platform/strings/StringUtils.h"
#include "standins/Sandbox.h"

namespace standins {

namespace {

const char* const kEnvironments[] = {"DEV", "QA1", "QA2", "STG", "PRPROD", "PROD"};

HttpReply json(int status, const Json::Value& body) {
  HttpReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = toCompactJson(body);
  return reply;
}

HttpReply error(int status, const std::string& code) {
  Json::Value body(Json::objectValue);
  body["error"] = code;
  return json(status, body);
}

/// The name=value pairs of a form body or a query, decoded.
std::map<std::string, std::string> formFields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::vector<std::string> pairs;
  StringUtils::SplitStrings(pairs, text, "&");
  for (const std::string& pair : pairs) {
    const auto equals = pair.find('=');
    std::string name = pair.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
    StringUtils::GetURLDecodedString(name);
    StringUtils::GetURLDecodedString(value);
    fields.emplace(std::move(name), std::move(value));
  }
  return fields;
}

std::string queryOf(const HttpServerRequest& request) {
  const auto question = request.target.find('?');
  return question == std::string::npos ? "" : request.target.substr(question + 1);
}

std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
  const auto found = fields.find(name);
  return found == fields.end() ? std::string() : found->second;
}

}  // namespace

IdentityService::IdentityService(const std::string& folder)
    : m_authority(folder), m_server(m_authority.issue("identity")) {
  m_server.route("GET", kDelegatedPath, [this](const HttpServerRequest& request) { return delegatedUrls(request); });
  m_server.route("POST", kTokenPath, [this](const HttpServerRequest& request) { return token(request); });
  m_server.route("GET", kOrganisationsPath,
                 [this](const HttpServerRequest& request) { return organisations(request); });
  m_server.route("POST", kSignInContextPath,
                 [this](const HttpServerRequest& request) { return signInContext(request); });
  setPublicProfile("5A1C0FFEE0123456789ABCDE@norvu.test", "River",
                   {{50, url() + kPicturePrefix + "50.png"},
                    {100, url() + kPicturePrefix + "100.png"},
                    {138, url() + kPicturePrefix + "138.png"}},
                   "\"profile-v1\"");
}

IdentityService::~IdentityService() = default;

std::string IdentityService::host() const {
  return "127.0.0.1:" + std::to_string(m_server.port());
}

void IdentityService::useFrom(Sandbox& sandbox) const {
  Json::Value hosts(Json::objectValue);
  for (const char* env : kEnvironments) hosts[env] = host();
  const std::string everywhere = toCompactJson(hosts);
  sandbox.setSettingJson("identityServiceHosts", everywhere);
  sandbox.setSettingJson("delegatedSignInHosts", everywhere);
  sandbox.setSetting("signInContextHost", host());
  sandbox.setSetting("publicProfileURL", url());
  sandbox.setSetting("caFile", caFile());
}

void IdentityService::addAuthCode(const std::string& code, const std::string& deviceToken) {
  const std::lock_guard lock(m_mutex);
  m_authCodes[code] = deviceToken;
}

void IdentityService::setPublicProfile(const std::string& userId, std::string firstName,
                                       std::map<int, std::string> pictures, std::string etag) {
  const std::string path = kPublicProfilePrefix + userId;
  {
    const std::lock_guard lock(m_mutex);
    m_publicProfiles[userId] = {std::move(firstName), std::move(pictures), std::move(etag)};
  }
  m_server.route("GET", path, [this](const HttpServerRequest& request) { return publicProfile(request); });
  for (const int size : {50, 100, 138}) {
    m_server.route("GET", kPicturePrefix + std::to_string(size) + ".png", [](const HttpServerRequest&) {
      HttpReply picture;
      picture.headers = {{"Content-Type", "image/png"}};
      picture.body = std::string("\x89PNG\r\n\x1a\n", 8);
      return picture;
    });
  }
}

std::vector<HttpServerRequest> IdentityService::requests(const std::string& path) const {
  std::vector<HttpServerRequest> matching;
  for (HttpServerRequest& request : m_server.requests()) {
    if (request.path == path) matching.push_back(std::move(request));
  }
  return matching;
}

HttpReply IdentityService::delegatedUrls(const HttpServerRequest& request) {
  const auto query = formFields(queryOf(request));
  const std::lock_guard lock(m_mutex);
  if (field(query, "client_id") != m_clientId) return error(401, "invalid_client");
  if (field(query, "response_type") != "code") return error(400, "unsupported_response_type");
  Json::Value urls(Json::objectValue);
  urls["internal_url"] = m_internalUrl;
  urls["external_url"] = m_externalUrl;
  return json(200, urls);
}

HttpReply IdentityService::token(const HttpServerRequest& request) {
  if (request.header("Content-Type") != "application/x-www-form-urlencoded") return error(415, "unsupported_media");
  const auto form = formFields(request.body);
  const std::lock_guard lock(m_mutex);
  if (field(form, "client_id") != m_clientId || field(form, "client_secret") != m_clientSecret) {
    return error(401, "invalid_client");
  }
  if (field(form, "grant_type") != "bearer_authorization_code_device") return error(400, "unsupported_grant_type");
  if (field(form, "device_id").empty()) return error(400, "invalid_device");
  if (field(form, "scope").find("allow_ac_dt_exchange") == std::string::npos) return error(400, "invalid_scope");
  const auto code = m_authCodes.find(field(form, "code"));
  if (code == m_authCodes.end()) return error(400, "invalid_grant");
  Json::Value token(Json::objectValue);
  token["token_type"] = "device_token";
  token["device_token"] = code->second;
  token["expires_in"] = 1209600000;
  // A code is good for one exchange.
  m_authCodes.erase(code);
  return json(200, token);
}

HttpReply IdentityService::organisations(const HttpServerRequest& request) {
  const auto query = formFields(queryOf(request));
  if (field(query, "bearer_token").empty()) return error(401, "invalid_token");
  if (request.header("X-Tollan-ClientId").empty()) return error(400, "missing_client");
  const std::lock_guard lock(m_mutex);
  Json::Value list(Json::arrayValue);
  for (const std::string& id : m_orgIds) {
    Json::Value organisation(Json::objectValue);
    organisation["orgName"] = "Organisation " + id;
    organisation["orgRef"]["ident"] = id;
    organisation["orgRef"]["authSrc"] = "norvu.test";
    list.append(organisation);
  }
  return json(200, list);
}

HttpReply IdentityService::signInContext(const HttpServerRequest& request) {
  if (request.header("X-Api-Key").empty()) return error(401, "missing_api_key");
  Json::Value body;
  if (!parseJson(request.body, body)) return error(400, "invalid_json");
  const std::lock_guard lock(m_mutex);
  if (JsonView(body).exactMember("regID").asString() != m_registrationId) return error(404, "unknown_registration");
  Json::Value answer(Json::objectValue);
  answer["queryParam"] = m_queryParam;
  return json(200, answer);
}

HttpReply IdentityService::publicProfile(const HttpServerRequest& request) {
  const std::string userId = request.path.substr(std::string(kPublicProfilePrefix).size());
  const std::lock_guard lock(m_mutex);
  const auto found = m_publicProfiles.find(userId);
  if (found == m_publicProfiles.end()) return error(404, "unknown_user");
  const PublicProfile& profile = found->second;
  if (!profile.etag.empty() && request.header("If-None-Match") == profile.etag) {
    HttpReply unchanged;
    unchanged.status = 304;
    unchanged.headers = {{"ETag", profile.etag}};
    return unchanged;
  }
  Json::Value body(Json::objectValue);
  body["user"]["first_name"] = profile.firstName;
  Json::Value images(Json::objectValue);
  for (const auto& [size, pictureUrl] : profile.pictures) images[std::to_string(size)] = pictureUrl;
  body["user"]["images"] = images;
  HttpReply reply = json(200, body);
  if (!profile.etag.empty()) reply.headers.emplace_back("ETag", profile.etag);
  return reply;
}

}  // namespace standins
