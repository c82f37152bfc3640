#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace standins {

/// The host's identity extension ("PallotWrapper_CoreExt"), standing in for the real one. It keeps one user account
/// and, while that user is signed in, a device token. Synchronous requests are answered in the reply; asynchronous
/// ones later, on a thread of its own, as the message "PALLOTW_RESPONSE_MSG" to the library. It can also report a
/// sign-in or sign-out made through another product. Any thread may call it.
class IdentityExtension {
public:
  struct User {
    std::string userId = "5A1C0FFEE0123456789ABCDE@norvu.test";
    std::string email = "river@example.test";
    std::string name = "River Stone";
    std::string firstName = "River";
    std::string lastName = "Stone";
    std::string displayName = "River";
    std::string accessToken = "access-token-7c1d";
    std::string refreshToken = "refresh-token-2f9a";
    /// Milliseconds, as the service sends it.
    std::int64_t expiresInMs = 86'400'000;
  };

  /// A request as the library sent it.
  struct Request {
    std::string id;
    std::string api;
    std::map<std::string, std::string> params;
    bool isAsync = false;
    bool enableLog = true;
  };

  /// What an answer says, other than its id and api.
  struct Answer {
    std::string status = "success";
    std::map<std::string, std::string> data;
    std::string errorCode;
    std::string subErrorCode;
    std::string errorDesc;
    std::string targetAppletID;
    std::string targetAppletVersion;

    static Answer failure(std::string errorCode, std::string subErrorCode = "", std::string errorDesc = "");
  };

  /// Answers a request in place of the extension's own rules; nothing lets the rules answer.
  using Script = std::function<std::optional<Answer>(const Request&)>;
  /// Hands a "PALLOTW_RESPONSE_MSG" payload to the library.
  using Deliver = std::function<void(const std::string& answerXml)>;

  explicit IdentityExtension(Deliver deliver);
  /// Drops what has not been delivered and joins the delivery thread.
  ~IdentityExtension();
  IdentityExtension(const IdentityExtension&) = delete;
  IdentityExtension& operator=(const IdentityExtension&) = delete;

  /// The one account, signed in with a device token already.
  void storeSignedInUser(const User& user, const std::string& deviceToken = "device-token-stored-1");
  User user() const;
  std::string deviceToken() const;
  /// Whether a "StoreDeviceToken" answer carries the user's profile (it does by default).
  void setProfileWithDeviceToken(bool carried);
  void setDeviceDetails(std::map<std::string, std::string> details);
  void setProxyCredentials(std::string user, std::string password);
  std::pair<std::string, std::string> proxyCredentials() const;
  /// Asynchronous answers wait this long before they go out.
  void setAnswerDelay(std::chrono::milliseconds delay);
  void script(const std::string& api, Script script);

  /// The user signed in, or out, through another product: a "PallotSigningEvent".
  void signInElsewhere(const User& user, const std::string& deviceToken = "device-token-elsewhere-1");
  void signOutElsewhere();
  /// Sends an answer message of its own, or, with the `id` of a request, one more answer to that request.
  void deliverLater(const std::string& api, const Answer& answer, const std::string& id = "");

  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& api) const;
  /// Forgets the requests recorded so far, and the memory they held.
  void forgetRequests();
  /// The `occurrence`-th request of `api`, waiting for it.
  std::optional<Request> waitForRequest(const std::string& api,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                        std::size_t occurrence = 1);
  /// Waits until no answer is queued or being delivered.
  bool drain(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  /// The reply to one "PALLOTW_REQUEST_MSG".
  std::string answer(const std::string& requestXml, bool isAsync, bool enableLog);

  /// The identity profile JSON of a user, as the service writes it.
  static std::string profileJson(const User& user);
  static std::string answerXml(const std::string& id, const std::string& api, const Answer& answer);

private:
  Answer rules(const Request& request);
  void deliveryLoop();

  Deliver m_deliver;

  mutable std::mutex m_mutex;  // guards what follows; never held while a script runs or an answer is delivered
  std::condition_variable m_changed;
  User m_user;
  std::string m_deviceToken;
  bool m_profileWithDeviceToken = true;
  std::string m_wicketUrl = "https://signin.test/wicket/v1?client=desktop";
  std::map<std::string, std::string> m_deviceDetails;
  std::string m_proxyUser;
  std::string m_proxyPassword;
  std::chrono::milliseconds m_delay{0};
  std::map<std::string, Script> m_scripts;
  std::vector<Request> m_requests;
  std::deque<std::string> m_outgoing;
  bool m_delivering = false;
  bool m_stopping = false;
  std::thread m_thread;  // last: it runs on everything above
};

}  // namespace standins
