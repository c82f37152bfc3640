#include <json/value.h>

#include "core/ApplicationContext.h"
#include "platform/http/HTTPConnector.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "signin/TollanEnv.h"
#include "signin/profile/ProfileRequest.h"
#include "signin/profile/UserProfileData.h"

namespace {

constexpr Log kLog{"UserProfileData"};

constexpr int kOrganisationsTimeoutSeconds = 10;
// Room for a hundred thousand organisations of a few hundred bytes each.
constexpr std::size_t kOrganisationsMaxBytes = 32 * 1024 * 1024;

}  // namespace

void UserProfileData::waitForOrgIdThread() {
  m_orgIdThread.waitForFinish();
}

void UserProfileData::fetchOrgIDs() {
  kLog.info("Inside fetchOrgIDs");
  const std::lock_guard threadLock(m_orgIdThreadMutex);
  waitForOrgIdThread();
  if (m_orgIdThreadStopped) return;
  kLog.trace("Inside fetchOrgIDs. Proceeding with call");
  m_orgIdThread.start([this] { _fetchOrgIDsThreadFn(this); });
}

void UserProfileData::stopThreads() {
  // A fetch that waits for its predecessor holds the mutex meanwhile: asking first ends that wait too.
  m_orgIdThreadStopped = true;
  m_orgIdThread.requestStop();
  const std::lock_guard threadLock(m_orgIdThreadMutex);
  m_orgIdThread.stopAndJoin();
}

void UserProfileData::_fetchOrgIDsThreadFn(void* argument) {
  auto& profile = *static_cast<UserProfileData*>(argument);
  ApplicationContext& context = *profile.m_appContext;
  kLog.info("Inside _fetchOrgIDsThreadFn");
  if (!context.isAccessTokenValid()) {
    kLog.warn("retrieveAndSetLoggedInUserOrgIDsList: Current User Access-Token is invalid. Ignoring the request");
    return;
  }

  // The service takes the token in the query; the connector masks its value wherever it logs the URL.
  const std::string env = context.m_identityEnvironment.get();
  const std::string clientId = TollanEnv::m_client_id.value(env);
  TamselUtils::HTTPRequest request;
  const std::string host = TollanEnv::m_tollan_server.value(env);
  if (!host.empty()) request.server = "https://" + host;
  request.path =
      TollanEnv::endpointOrganizations + "?client_id=" + clientId + "&bearer_token=" + profile.getAccessToken();
  request.method = "GET";
  request.headers["X-Tollan-ClientId"] = clientId;
  request.timeout = kOrganisationsTimeoutSeconds;
  request.maxResponseBytes = kOrganisationsMaxBytes;

  TamselUtils::HTTPConnector connector;
  TamselUtils::HTTPResponseHeaders headers;
  std::string body;
  if (sendProfileRequest(context, connector, request, headers, body) != TamselUtils::HTTP_SUCCESS) {
    kLog.warn("retrieveAndSetLoggedInUserOrgIDsList: HTTP Request Failure");
  } else {
    // Nobody else touches the list while this thread runs.
    profile.m_orgIDs.clear();
    _parseTollanOrganizationsAPIResponse(body, profile.m_orgIDs);
  }
  kLog.info("End _fetchOrgIDsThreadFn");
}

bool UserProfileData::_parseTollanOrganizationsAPIResponse(const std::string& body, std::vector<std::string>& orgIds) {
  Json::Value root;
  if (!parseJson(body, root)) {
    kLog.warn("parseTollanOrganizationsAPIResponse: Not able to parse json payload");
    return false;
  }
  std::string scratch;
  return _traverseJSON(JsonView(root), "", scratch, orgIds);
}

// The ids are the "ident" of the "orgRef" of each organisation that is the root or an element of an array. These
// keys are matched with their case.
bool UserProfileData::_traverseJSON(const JsonView& value, const std::string& path, std::string& output,
                                    std::vector<std::string>& orgIds) {
  if (value.isNull()) {
    output.clear();
  } else if (value.isString()) {
    output = value.asString();
  } else if (value.isArray()) {
    for (const JsonView& element : value.elements()) {
      std::string scratch;
      _traverseJSON(element, "", scratch, orgIds);
    }
  } else if (value.isObject()) {
    for (const std::string& name : value.memberNames()) {
      const std::string key = path + "." + name;
      if (key == ".orgRef") {
        _traverseJSON(value.exactMember(name), key, output, orgIds);
      } else if (key == ".orgRef.ident") {
        std::string id;
        _traverseJSON(value.exactMember(name), key, id, orgIds);
        orgIds.push_back(std::move(id));
      }
    }
  }
  return true;
}
