/*
 * Answers XML identity requests from an in-memory user state or from scripts set per API name, and
 * delivers asynchronous answers and events on a thread of its own. A request enters through
 * answer, is recorded, then goes to a script or to rules; the resulting XML is returned, queued,
 * or both. deliveryLoop hands queued entries in order to the callback given at construction. One
 * mutex guards the shared state, and one condition variable serves the loop, waitForRequest and
 * drain, hence notify_all throughout. A user counts as signed in while the device token is
 * non-empty.
 */
#include "standins/host/IdentityExtension.h"

#include <json/value.h>

#include "platform/json/JsonView.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace standins {

namespace {

// The extension's error numbers for what it cannot do.
constexpr const char* kNoUser = "101";
constexpr const char* kUnknownApi = "999";

}  // namespace

IdentityExtension::Answer IdentityExtension::Answer::failure(std::string errorCode, std::string subErrorCode,
                                                             std::string errorDesc) {
  Answer answer;
  answer.status = "failure";
  answer.errorCode = std::move(errorCode);
  answer.subErrorCode = std::move(subErrorCode);
  answer.errorDesc = std::move(errorDesc);
  return answer;
}

IdentityExtension::IdentityExtension(Deliver deliver) : m_deliver(std::move(deliver)) {
  m_deviceDetails = {{"deviceID", "device-id-0001"},
                     {"deviceName", "hearth-test-machine"},
                     {"registrationID", ""},
                     {"tollanDeviceID", "tollan-device-0001"}};
  // Started last, since the loop reads the callback and the state set up above.
  m_thread = std::thread([this] { deliveryLoop(); });
}

IdentityExtension::~IdentityExtension() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    // Answers still queued are dropped, but a delivery already under way finishes before join
    // returns.
    m_outgoing.clear();
  }
  m_changed.notify_all();
  m_thread.join();
}

// With an empty token the user is stored but still counts as signed out.
void IdentityExtension::storeSignedInUser(const User& user, const std::string& deviceToken) {
  const std::lock_guard lock(m_mutex);
  m_user = user;
  m_deviceToken = deviceToken;
}

IdentityExtension::User IdentityExtension::user() const {
  const std::lock_guard lock(m_mutex);
  return m_user;
}

std::string IdentityExtension::deviceToken() const {
  const std::lock_guard lock(m_mutex);
  return m_deviceToken;
}

void IdentityExtension::setProfileWithDeviceToken(bool carried) {
  const std::lock_guard lock(m_mutex);
  m_profileWithDeviceToken = carried;
}

// Replaces the whole map, so a default key that is absent from the new one is no longer answered.
void IdentityExtension::setDeviceDetails(std::map<std::string, std::string> details) {
  const std::lock_guard lock(m_mutex);
  m_deviceDetails = std::move(details);
}

void IdentityExtension::setProxyCredentials(std::string user, std::string password) {
  const std::lock_guard lock(m_mutex);
  m_proxyUser = std::move(user);
  m_proxyPassword = std::move(password);
}

std::pair<std::string, std::string> IdentityExtension::proxyCredentials() const {
  const std::lock_guard lock(m_mutex);
  return {m_proxyUser, m_proxyPassword};
}

void IdentityExtension::setAnswerDelay(std::chrono::milliseconds delay) {
  const std::lock_guard lock(m_mutex);
  m_delay = delay;
}

void IdentityExtension::script(const std::string& api, Script script) {
  const std::lock_guard lock(m_mutex);
  m_scripts[api] = std::move(script);
}

void IdentityExtension::signInElsewhere(const User& user, const std::string& deviceToken) {
  // The state changes before the event is queued, so whoever reacts to the event by asking for the
  // profile already gets the new user.
  storeSignedInUser(user, deviceToken);
  Answer event;
  event.data = {{"PallotProfileStatus", "Profile_available"}};
  deliverLater("PallotSigningEvent", event);
}

void IdentityExtension::signOutElsewhere() {
  {
    const std::lock_guard lock(m_mutex);
    // Only the token goes; m_user keeps its value, and rules hides it while the token is empty.
    m_deviceToken.clear();
  }
  Answer event;
  event.data = {{"PallotProfileStatus", "Profile_denied"}};
  deliverLater("PallotSigningEvent", event);
}

void IdentityExtension::deliverLater(const std::string& api, const Answer& answer, const std::string& id) {
  {
    const std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    m_outgoing.push_back(answerXml(id, api, answer));
  }
  m_changed.notify_all();
}

std::vector<IdentityExtension::Request> IdentityExtension::requests() const {
  const std::lock_guard lock(m_mutex);
  return m_requests;
}

void IdentityExtension::forgetRequests() {
  const std::lock_guard lock(m_mutex);
  // Swapping with an empty temporary also gives up the vector's memory, which clear() would keep.
  std::vector<Request>().swap(m_requests);
}

std::vector<IdentityExtension::Request> IdentityExtension::requests(const std::string& api) const {
  std::vector<Request> matching;
  // The other overload returns a copy made under the lock, so the elements can be moved out and
  // the filtering needs no lock.
  for (Request& request : requests()) {
    if (request.api == api) matching.push_back(std::move(request));
  }
  return matching;
}

std::optional<IdentityExtension::Request> IdentityExtension::waitForRequest(const std::string& api,
                                                                            std::chrono::milliseconds timeout,
                                                                            std::size_t occurrence) {
  std::unique_lock lock(m_mutex);
  std::optional<Request> found;
  // The predicate runs before any waiting, so a request recorded earlier is found at once.
  // Occurrences count from 1 over the requests still recorded: forgetRequests restarts the count.
  // On timeout the result stays empty.
  m_changed.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const Request& request : m_requests) {
      if (request.api == api && ++seen == occurrence) {
        found = request;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool IdentityExtension::drain(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // Both conditions are needed: the loop removes an entry before delivering it, so an empty queue
  // alone does not mean that the last delivery has ended. Returns false on timeout.
  return m_changed.wait_for(lock, timeout, [&] { return m_outgoing.empty() && !m_delivering; });
}

std::string IdentityExtension::answer(const std::string& requestXml, bool isAsync, bool enableLog) {
  const XmlReader document(requestXml);
  Request request;
  request.id = document.text("/request/id");
  request.api = document.text("/request/api");
  request.params = document.node("/request/params").childTexts();
  request.isAsync = isAsync;
  request.enableLog = enableLog;

  Script script;
  {
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    // The script is copied so that it can run below without the lock and may itself call methods
    // that take it.
    if (const auto found = m_scripts.find(request.api); found != m_scripts.end()) script = found->second;
  }
  // Wakes waitForRequest before the answer is worked out, so a test can see a request whose script
  // is still running.
  m_changed.notify_all();

  std::optional<Answer> scripted;
  if (script) scripted = script(request);
  // The rules run only without a scripted answer, so their side effects are skipped otherwise: a
  // scripted "StoreDeviceToken" stores no token.
  const Answer answer = scripted ? *scripted : rules(request);
  const std::string xml = answerXml(request.id, request.api, answer);
  // Profiles for other modules always come as an answer message, whichever way they were asked for.
  if (!isAsync && request.api != "GetTollanProfileForClient") return xml;
  {
    const std::lock_guard lock(m_mutex);
    if (!m_stopping) m_outgoing.push_back(xml);
  }
  m_changed.notify_all();
  // An asynchronous caller gets an empty string and the XML later; a synchronous
  // "GetTollanProfileForClient" gets the same XML both ways.
  return isAsync ? "" : xml;
}

// Holds the lock throughout, so each request reads and changes the state in one step; nothing
// called from here may take the lock again.
IdentityExtension::Answer IdentityExtension::rules(const Request& request) {
  const std::lock_guard lock(m_mutex);
  const std::string& api = request.api;
  Answer answer;
  if (api == "HasDeviceToken") {
    answer.data = {{"deviceTokenPresent", m_deviceToken.empty() ? "false" : "true"}};
  } else if (api == "GetCurrentUserGUID") {
    answer.data = {{"userGUID", m_deviceToken.empty() ? "" : m_user.userId}};
  } else if (api == "GetWicketURL") {
    answer.data = {{"wicketURL", m_wicketUrl}};
  } else if (api == "StoreDeviceToken") {
    // A missing parameter counts as an empty one: it clears the stored token and fails with "104".
    // The user is not touched, so the profile returned is the one stored last.
    m_deviceToken = request.params.count("deviceToken") ? request.params.at("deviceToken") : "";
    if (m_deviceToken.empty()) return Answer::failure("pallotError", "104", "no device token");
    if (m_profileWithDeviceToken) answer.data = {{"profileData", profileJson(m_user)}};
  } else if (api == "GetTollanProfile") {
    if (m_deviceToken.empty()) return Answer::failure("pallotError", kNoUser, "no user is signed in");
    answer.data = {{"profileData", profileJson(m_user)}};
  } else if (api == "SignOut") {
    m_deviceToken.clear();
  } else if (api == "GetDeviceDetails") {
    answer.data = m_deviceDetails;
  } else if (api == "GetProxyCredentials") {
    answer.data = {{"proxyUser", m_proxyUser}, {"proxyPass", m_proxyPassword}};
  } else if (api == "StoreProxyCredentials") {
    m_proxyUser = request.params.count("proxyUser") ? request.params.at("proxyUser") : "";
    m_proxyPassword = request.params.count("proxyPass") ? request.params.at("proxyPass") : "";
  } else if (api == "GetTollanProfileForClient") {
    if (m_deviceToken.empty()) return Answer::failure("pallotError", kNoUser, "no user is signed in");
    const auto param = [&](const char* name) {
      const auto found = request.params.find(name);
      return found == request.params.end() ? std::string() : found->second;
    };
    // Works on a copy so that the user's own access token survives. With clientID "abc" the
    // client's profile carries "client-token-for-abc".
    User forClient = m_user;
    forClient.accessToken = "client-token-for-" + param("clientID");
    answer.data = {{"requestID", param("requestID")}, {"profileData", profileJson(forClient)}};
    answer.targetAppletID = param("targetAppletID");
    answer.targetAppletVersion = param("targetAppletVersion");
  } else {
    return Answer::failure("pallotError", kUnknownApi, "unknown API");
  }
  return answer;
}

void IdentityExtension::deliveryLoop() {
  std::unique_lock lock(m_mutex);
  while (true) {
    m_changed.wait(lock, [&] { return m_stopping || !m_outgoing.empty(); });
    if (m_stopping) return;
    // The predicate is true only when stopping, so other notifications do not cut the delay short.
    // The delay applies per entry: at 50 ms, two entries queued together leave after about 50 and
    // 100 ms, plus the first one's delivery time.
    if (m_delay.count() > 0 && m_changed.wait_for(lock, m_delay, [&] { return m_stopping; })) return;
    // The wait above releases the lock, so the queue is checked again before front() is used.
    if (m_outgoing.empty()) continue;
    const std::string xml = std::move(m_outgoing.front());
    m_outgoing.pop_front();
    // Set under the same lock as the removal, so drain never sees an empty queue with this
    // delivery unaccounted for.
    m_delivering = true;
    // The callback runs unlocked because it may lead to a new request, and answer would then block
    // on this mutex.
    lock.unlock();
    m_deliver(xml);
    lock.lock();
    m_delivering = false;
    m_changed.notify_all();
  }
}

std::string IdentityExtension::profileJson(const User& user) {
  Json::Value profile(Json::objectValue);
  profile["userId"] = user.userId;
  profile["email"] = user.email;
  profile["name"] = user.name;
  profile["first_name"] = user.firstName;
  profile["last_name"] = user.lastName;
  profile["displayName"] = user.displayName;
  profile["countryCode"] = "GB";
  profile["emailVerified"] = "true";
  profile["account_type"] = "type1";
  profile["access_token"] = user.accessToken;
  profile["refresh_token"] = user.refreshToken;
  // The value is passed on unconverted, in the unit of expiresInMs.
  profile["expires_in"] = Json::Int64(user.expiresInMs);
  return toCompactJson(profile);
}

std::string IdentityExtension::answerXml(const std::string& id, const std::string& api, const Answer& answer) {
  XmlBuilder response("response");
  response.add("id", id).add("api", api).add("status", answer.status).add(XmlBuilder("data").addAll(answer.data));
  // Empty fields produce no element, so a plain success carries only id, api, status and data.
  response.addUnlessEmpty("errorCode", answer.errorCode)
      .addUnlessEmpty("subErrorCode", answer.subErrorCode)
      .addUnlessEmpty("errorDesc", answer.errorDesc)
      .addUnlessEmpty("targetAppletID", answer.targetAppletID)
      .addUnlessEmpty("targetAppletVersion", answer.targetAppletVersion);
  return response.str();
}

}  // namespace standins
