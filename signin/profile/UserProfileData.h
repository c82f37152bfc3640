#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/NativeThread.h"

class ApplicationContext;
class JsonView;

/// One service account of the signed-in user.
struct ServiceAccount {
  std::string serviceCode;
  std::string serviceStatus;
  std::string serviceLevel;
  std::string delegateAuthSrc;
};

/// The signed-in user: the identity profile, the tokens, the device details, the organisations and service accounts,
/// and the profile JSON as it last arrived. The context owns the one instance.
///
/// Locking. `m_lock` guards the text fields and `m_serviceAccounts`; the operations below and the getters take it,
/// and a writer or reader on another thread takes it as well (`field`, `setField`). It is a leaf: nothing sends,
/// waits or takes another lock under it. `m_orgIDs` belongs to the organisation thread while that runs; whoever else
/// touches the list first joins the thread under `m_orgIdThreadMutex`, which also keeps two starts or a start and a
/// stop apart. Never held across a send; the thread it joins takes only `m_lock`.
///
/// The profile JSON and every XML form carry the access and refresh tokens: none of them reaches a log line.
class UserProfileData {
public:
  explicit UserProfileData(ApplicationContext* context);
  /// Joins the organisation thread.
  ~UserProfileData();
  UserProfileData(const UserProfileData&) = delete;
  UserProfileData& operator=(const UserProfileData&) = delete;

  /// Fills the record from the identity profile JSON; false only when the text is not JSON, and then only
  /// `m_profileJson` has changed.
  bool setProfileDataJson(const std::string& json);
  /// Fills the record from "//profileData/UserData"; a non-empty `TollanProfile` there is read as the JSON instead.
  bool setProfileData(const std::string& xml);
  /// The names, id, country, marketing permissions and e-mail state of the UserData form; no token.
  bool setDefaultUserProfileData(const std::string& xml);
  /// Reads the flat form that `getProfileData` writes.
  bool setProfileDataFromUI(const std::string& xml);
  /// Writes the "<profileData>" document into `xml`, after the organisation fetch has ended, with `extra` as further
  /// elements in key order. False, leaving `xml` alone, when there is no access token.
  bool getProfileData(std::string& xml, const std::map<std::string, std::string>* extra);
  /// Empties the user's fields at sign-out; the machine's device id, name and registration id stay.
  void clear();

  /// Starts the organisation fetch on its own thread, once a previous one has ended. Returns at once.
  void fetchOrgIDs();
  /// Stops and joins the organisation thread; no fetch starts afterwards. The context's teardown calls it.
  void stopThreads();

  std::string getAccessToken() const { return field(&UserProfileData::m_accessToken); }
  std::string getUserID() const { return field(&UserProfileData::m_userID); }
  /// A copy of one text field, read under the lock.
  std::string field(std::string UserProfileData::*member) const;
  void setField(std::string UserProfileData::*member, std::string value);
  std::vector<std::string> getOrgIDs();
  std::vector<ServiceAccount> getServiceAccounts() const;

  /// The organisation fetch; `profile` is the record it fills.
  static void _fetchOrgIDsThreadFn(void* profile);
  /// Appends the ids that the organisations answer lists to `orgIds`; false when the body is not JSON.
  static bool _parseTollanOrganizationsAPIResponse(const std::string& body, std::vector<std::string>& orgIds);
  /// One step of the walk over the organisations answer. Always true.
  static bool _traverseJSON(const JsonView& value, const std::string& path, std::string& output,
                            std::vector<std::string>& orgIds);

  ApplicationContext* const m_appContext;
  TamselUtils::NativeThread m_orgIdThread;

  std::string m_name;
  std::string m_email;
  std::string m_userID;  // an id, an "@" and a suffix
  std::string m_quellGuid;
  std::string m_userGuid;  // m_userID before its last "@"
  std::string m_firstName;
  std::string m_lastName;
  std::string m_displayName;
  std::string m_countryCode;
  std::string m_deviceToken;  // never logged
  std::string m_mrktPermEmail;
  std::string m_mrktPerm;
  std::string m_accessToken;   // empty: nobody is signed in; never logged
  std::string m_refreshToken;  // never logged
  std::string m_accountType;
  std::string m_emailVerified;
  std::string m_deviceID;
  std::string m_deviceName;
  std::string m_registrationID;
  std::string m_tollanDeviceID;
  std::string m_accessTokenValidTill;  // decimal epoch second
  std::vector<std::string> m_orgIDs;
  std::vector<ServiceAccount> m_serviceAccounts;
  std::atomic<std::int64_t> m_expiresIn = 0;  // seconds
  std::atomic<bool> m_foundToken = false;
  std::string m_profileJson;  // never logged

  mutable std::mutex m_lock;

private:
  /// Joins a running fetch; the caller holds `m_orgIdThreadMutex`.
  void waitForOrgIdThread();
  /// Sets `m_userGuid` from `m_userID`; the caller holds `m_lock`.
  void deriveUserGuid();
  bool readProfileJson(const std::string& json);

  std::mutex m_orgIdThreadMutex;
  std::atomic<bool> m_orgIdThreadStopped = false;  // set once, by stopThreads
};
