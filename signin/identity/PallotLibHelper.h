#pragma once

#include <map>
#include <string>

#include "platform/threads/Guarded.h"

class ApplicationContext;
class UserProfileData;

/// One answer of the identity extension, parsed. A request succeeded when `status` is exactly "success". A value.
class PallotWResponse {
public:
  explicit PallotWResponse(std::string status = "failure", std::string api = "")
      : api(std::move(api)), status(std::move(status)) {}

  /// The entry `key` of `data`; "" when it is missing.
  std::string dataValue(const std::string& key) const;
  bool succeeded() const { return status == "success"; }

  std::string id;
  std::string api;
  std::string status;
  std::map<std::string, std::string> data;  // may hold profiles, tokens and proxy credentials: never logged
  std::string errorCode;
  std::string subErrorCode;
  std::string errorDesc;
  std::string targetAppletID;
  std::string targetAppletVersion;
};

/// The `errorCode` values that the library itself sets, and the one the extension sets for its own errors.
namespace PallotWErrorCode {
inline constexpr const char* kXmlFailure = "xmlFailure";                  // nothing was sent
inline constexpr const char* kMessageFailure = "messageFailure";          // empty reply or answer
inline constexpr const char* kInvalidResponseXML = "invalidResponseXML";  // reply or answer not XML
inline constexpr const char* kPallotError = "pallotError";                // `subErrorCode` holds the number
inline constexpr const char* kProxyAuthRequired = "PROXY_AUTH_REQUIRED";
}  // namespace PallotWErrorCode

/// The error of a failed answer in one line, for log lines only; "" unless the status is exactly "failure".
std::string pallotWErrorString(const PallotWResponse& response);

/// True when `text` is the address of a web page: "https://" or "http://", in any case, then a host.
bool isWebPageUrl(const std::string& text);

/// The account page that a failed answer's body points to: its "jump" member, named in any case, when that is a
/// text that `isWebPageUrl` accepts; "" otherwise.
std::string jumpUrlOf(const std::string& body);

/// True when `body` points to an account page (`jumpUrlOf`).
bool isJumpUrlAvailable(const std::string& body);

/// The client of the host's identity extension: one operation per identity request, the callbacks that finish the
/// asynchronous ones when their answer message has arrived, and the profile requests of other modules.
///
/// Requests travel as "PALLOTW_REQUEST_MSG" on the calling thread; a synchronous one blocks it for as long as the
/// host takes. Answers of asynchronous ones arrive as "PALLOTW_RESPONSE_MSG"; each API's last asynchronous request
/// is remembered by its id, so that only its own answer is taken. No lock is held across a send. Besides those ids
/// the only state is the sign-in page URL waiting to be picked up.
class PallotLibHelper {
public:
  explicit PallotLibHelper(ApplicationContext* context);

  // The channel.
  /// Sends one request; `params` become the children of `params` in name order. An asynchronous send answers
  /// "success" at once and the real answer comes later. `enableLog` false asks the host not to log the message.
  PallotWResponse _sendRequestMessageToPallotW(const std::string& api, bool isAsync,
                                               const std::map<std::string, std::string>& params, bool enableLog);
  /// Parses a `response` document; `api` stands in for a missing or empty `api`.
  static PallotWResponse parsePallotWResponseXML(const std::string& xml, const std::string& api);
  static bool isRetryableError(const PallotWResponse& response);
  static bool isHttpError(const PallotWResponse& response);
  static bool isProxyError(const PallotWResponse& response);

  // The requests.
  /// Asks for the sign-in page URL: asynchronously, or with `primer` synchronously, only to start the extension's
  /// sign-in workflow (the URL is then dropped).
  void getWicketURL(bool primer);
  void getTollanProfile(bool unused);
  void storeDeviceToken(const std::string& deviceToken);  // the token is never logged
  void signOut();
  /// On success `guid` becomes the extension's current user id; otherwise it is left alone. Always true. `answer`,
  /// when given, receives the parsed answer, so that a caller can tell a failure of the channel from an answer.
  bool getCurrentUserGUID(std::string& guid, PallotWResponse* answer = nullptr);
  bool hasDeviceToken();
  /// Refreshes the profile's four device fields; without `force` only when the device id or name is missing.
  bool getDeviceDetails(UserProfileData* profile, bool force);
  bool getProxyCredentials(std::string& user, std::string& password);
  bool storeProxyCredentials(const std::string& user, const std::string& password, bool saveOnDisk);

  // The callbacks of the asynchronous requests and the pick-up of the sign-in page URL.
  bool getWicketUrlCallback(const PallotWResponse& answer);
  /// Apply the answer's profile JSON; `profileJson` receives it whatever the outcome.
  bool getTollanProfileCallback(const PallotWResponse& answer, UserProfileData* profile, std::string& profileJson);
  bool storeDeviceTokenCallback(const PallotWResponse& answer, UserProfileData* profile, std::string& profileJson);
  bool signOutCallback(const PallotWResponse& answer);
  /// Takes the waiting sign-in page URL; false when there is none.
  bool getWicketUrlFetched(std::string& url);

  // Profile requests of other modules.
  void getTollanProfileForClient(const std::string& requestXml, const std::string& appletId,
                                 const std::string& appletVersion);
  bool getTollanProfileForClientCallback(const PallotWResponse& answer);

  /// Adds the library's own parameters to a sign-in page URL.
  void _appendAdditionalWicketURLParams(std::string& url);
  /// Reports one answer as an analytics event; its data never goes in.
  void sendApiResponseAnalytics(const PallotWResponse& response);

  /// True when `answer` carries the id of the last asynchronous request of its API and that request's answer has not
  /// been taken yet; the request then counts as answered. An answer to an older request, a second answer to the same
  /// one and an answer without an id are not taken.
  bool takeAwaitedAnswer(const PallotWResponse& answer);
  /// The answers to every request sent so far are no longer awaited.
  void forgetAwaitedAnswers();

private:
  bool profileCallback(const char* operation, const PallotWResponse& answer, UserProfileData* profile,
                       std::string& profileJson, bool profileOptional);
  /// Sends as the library, without reading more of the reply than its text.
  std::string sendToApplet(const std::string& targetId, const std::string& targetVersion, const std::string& name,
                           const std::string& xml, bool isAsync, bool enableLog);
  void sendProfileResult(const std::string& appletId, const std::string& appletVersion, const std::string& xml,
                         bool enableLog);

  ApplicationContext* const m_appContext;  // not owned
  Guarded<std::string> m_wicketURL;
  Guarded<std::map<std::string, std::string>> m_awaitedIds;  // api -> id of its unanswered asynchronous request
};
