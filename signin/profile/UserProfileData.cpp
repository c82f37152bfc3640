#include "signin/profile/UserProfileData.h"

#include <json/value.h>

#include <array>
#include <utility>

#include "os/Clock.h"
#include "platform/json/JsonView.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr Log kLog{"UserProfileData"};

using Member = std::string UserProfileData::*;

// Each text field with its names in the forms that carry it; null where a form does not.
struct FieldNames {
  Member member;
  const char* json;      // a member of the identity profile JSON, matched without regard to case
  const char* userData;  // an element under //profileData/UserData
  bool inDefaultForm;    // read by the identity-free subset of the UserData form
  const char* flat;      // an element under //profileData, as getProfileData writes it
};

constexpr std::array<FieldNames, 15> kFields{{
    {&UserProfileData::m_name, "name", "Name", true, "Name"},
    {&UserProfileData::m_email, "email", "Email", true, "Email"},
    {&UserProfileData::m_userID, "userId", "UserID", true, "UserID"},
    {&UserProfileData::m_firstName, "first_name", "FirstName", true, "FirstName"},
    {&UserProfileData::m_lastName, "last_name", "LastName", true, "LastName"},
    {&UserProfileData::m_displayName, "displayName", "DisplayName", true, "DisplayName"},
    {&UserProfileData::m_countryCode, "countryCode", "CountryCode", true, "CountryCode"},
    {&UserProfileData::m_mrktPermEmail, "mrktPermEmail", "MrktPermEmail", true, "MrktPermEmail"},
    {&UserProfileData::m_mrktPerm, "mrktPerm", "MrktPerm", true, "MrktPerm"},
    {&UserProfileData::m_accessToken, "access_token", "AccessToken", false, "AccessToken"},
    {&UserProfileData::m_refreshToken, "refresh_token", "RefreshToken", false, "RefreshToken"},
    {&UserProfileData::m_accountType, "account_type", "AccountType", false, "AccountType"},
    {&UserProfileData::m_emailVerified, "emailVerified", "EmailVerified", true, "EmailVerified"},
    {&UserProfileData::m_deviceID, nullptr, nullptr, false, "DeviceID"},
    {&UserProfileData::m_deviceName, nullptr, nullptr, false, "DeviceName"},
}};

// The elements of the "<profileData>" document, in their order, before the lists.
constexpr std::array<std::pair<const char*, Member>, 17> kOutput{{
    {"Name", &UserProfileData::m_name},
    {"Email", &UserProfileData::m_email},
    {"UserID", &UserProfileData::m_userID},
    {"QuellGuid", &UserProfileData::m_quellGuid},
    {"UserGuid", &UserProfileData::m_userGuid},
    {"FirstName", &UserProfileData::m_firstName},
    {"LastName", &UserProfileData::m_lastName},
    {"DisplayName", &UserProfileData::m_displayName},
    {"CountryCode", &UserProfileData::m_countryCode},
    {"MrktPermEmail", &UserProfileData::m_mrktPermEmail},
    {"MrktPerm", &UserProfileData::m_mrktPerm},
    {"AccessToken", &UserProfileData::m_accessToken},
    {"DeviceID", &UserProfileData::m_deviceID},
    {"DeviceName", &UserProfileData::m_deviceName},
    {"AccountType", &UserProfileData::m_accountType},
    {"EmailVerified", &UserProfileData::m_emailVerified},
    {"AccessTokenValidTill", &UserProfileData::m_accessTokenValidTill},
}};

// What sign-out empties besides the lists; the machine's device id, name and registration id stay.
constexpr std::array<Member, 19> kClearedAtSignOut{
    &UserProfileData::m_name,          &UserProfileData::m_email,          &UserProfileData::m_userID,
    &UserProfileData::m_userGuid,      &UserProfileData::m_firstName,      &UserProfileData::m_lastName,
    &UserProfileData::m_displayName,   &UserProfileData::m_countryCode,    &UserProfileData::m_deviceToken,
    &UserProfileData::m_mrktPermEmail, &UserProfileData::m_mrktPerm,       &UserProfileData::m_accessToken,
    &UserProfileData::m_refreshToken,  &UserProfileData::m_accountType,    &UserProfileData::m_emailVerified,
    &UserProfileData::m_quellGuid,     &UserProfileData::m_tollanDeviceID, &UserProfileData::m_accessTokenValidTill,
    &UserProfileData::m_profileJson,
};

// The service-account members are matched with their case, unlike the profile's own.
ServiceAccount serviceAccountFrom(const JsonView& entry) {
  if (!entry.isObject()) return {};
  return {entry.exactMember("serviceCode").asString(), entry.exactMember("serviceStatus").asString(),
          entry.exactMember("serviceLevel").asString(), entry.exactMember("delegateAuthSrc").asString()};
}

}  // namespace

UserProfileData::UserProfileData(ApplicationContext* context) : m_appContext(context) {}

UserProfileData::~UserProfileData() {
  kLog.info("Inside ~UserProfileData");
  stopThreads();
  kLog.info("Destructed ~UserProfileData");
}

std::string UserProfileData::field(Member member) const {
  const std::lock_guard lock(m_lock);
  return this->*member;
}

void UserProfileData::setField(Member member, std::string value) {
  const std::lock_guard lock(m_lock);
  this->*member = std::move(value);
}

std::vector<std::string> UserProfileData::getOrgIDs() {
  const std::lock_guard threadLock(m_orgIdThreadMutex);
  waitForOrgIdThread();
  return m_orgIDs;
}

std::vector<ServiceAccount> UserProfileData::getServiceAccounts() const {
  const std::lock_guard lock(m_lock);
  return m_serviceAccounts;
}

void UserProfileData::deriveUserGuid() {
  const auto at = m_userID.rfind('@');
  if (at != std::string::npos) m_userGuid = m_userID.substr(0, at);
}

bool UserProfileData::setProfileDataJson(const std::string& json) {
  kLog.info("Set Profile Data from JSON...");
  setField(&UserProfileData::m_profileJson, json);
  return readProfileJson(json);
}

bool UserProfileData::readProfileJson(const std::string& json) {
  Json::Value parsed;
  if (!parseJson(json, parsed)) return false;
  const JsonView root(parsed);
  // A profile is an object; anything else would empty every field, the token included, so it counts as unreadable.
  if (!root.isObject()) return false;

  const std::uint32_t expiresInMs = root["expires_in"].asUInt();
  std::string validTill;
  {
    const std::lock_guard lock(m_lock);
    for (const FieldNames& names : kFields) {
      if (names.json) this->*names.member = root[names.json].asString();
    }
    m_expiresIn = expiresInMs / 1000;
    m_accessTokenValidTill = std::to_string(os::Clock::unixSeconds() + m_expiresIn);
    validTill = m_accessTokenValidTill;
    deriveUserGuid();

    m_serviceAccounts.clear();
    const JsonView accounts = root["serviceAccounts"];
    if (accounts.isArray()) {
      for (const JsonView& entry : accounts.elements()) m_serviceAccounts.push_back(serviceAccountFrom(entry));
    } else if (accounts.isObject() && accounts.size() > 0) {
      kLog.info(
          "Exception in setProfileDataJson while reading service accounts and ignoring it and going forward with user "
          "profile");
    }
  }
  kLog.info("Set Profile Data from JSON... access Token valid till time in second since epoch %s", validTill.c_str());
  return true;
}

bool UserProfileData::setProfileData(const std::string& xml) {
  kLog.info("Set Profile Data...");
  const XmlReader document(xml);
  if (!document) {
    kLog.error("Failed while parsing response received - setProfileData");
    return false;
  }
  const XmlNode userData = document.node("//profileData/UserData");
  if (const auto embedded = userData.find("TollanProfile")) {
    setField(&UserProfileData::m_profileJson, *embedded);
    if (!embedded->empty()) return setProfileDataJson(*embedded);
  }
  const std::string expiresIn = userData.text("Expires_In");
  const std::lock_guard lock(m_lock);
  for (const FieldNames& names : kFields) {
    if (names.userData) userData.read(names.userData, this->*names.member);
  }
  if (!expiresIn.empty()) {
    m_expiresIn =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(StringUtils::NativeStringToLong(expiresIn)) / 1000);
  }
  deriveUserGuid();
  return true;
}

bool UserProfileData::setDefaultUserProfileData(const std::string& xml) {
  kLog.info("Set Default User Profile Data...");
  const XmlReader document(xml);
  if (!document) {
    kLog.error("Failed while parsing response received - setProfileData - profileData missing");
    return false;
  }
  if (document.text("//profileData").empty()) {
    kLog.error("Failed while parsing response received - setProfileData - profileData empty");
    return false;
  }
  const XmlNode userData = document.node("//profileData/UserData");
  const std::lock_guard lock(m_lock);
  for (const FieldNames& names : kFields) {
    if (names.inDefaultForm) userData.read(names.userData, this->*names.member);
  }
  deriveUserGuid();
  return true;
}

bool UserProfileData::setProfileDataFromUI(const std::string& xml) {
  kLog.info("setProfileDataFromUI...");
  const XmlReader document(xml);
  if (!document) {
    kLog.error("Failed while parsing response received - setProfileDataFromUI");
    return false;
  }
  const XmlNode profile = document.node("//profileData");
  std::vector<std::string> orgIds;
  for (std::string& id : profile.texts("OrgIDs/OrgID")) {
    if (!id.empty()) orgIds.push_back(std::move(id));
  }
  std::vector<ServiceAccount> accounts;
  for (const XmlNode& account : profile.nodes("serviceAccounts/serviceAccount")) {
    accounts.push_back({account.text("serviceCode"), account.text("serviceStatus"), account.text("serviceLevel"), {}});
  }
  {
    const std::lock_guard threadLock(m_orgIdThreadMutex);
    waitForOrgIdThread();
    m_orgIDs = std::move(orgIds);
  }
  const std::lock_guard lock(m_lock);
  for (const FieldNames& names : kFields) profile.read(names.flat, this->*names.member);
  m_serviceAccounts = std::move(accounts);
  deriveUserGuid();
  return true;
}

bool UserProfileData::getProfileData(std::string& xml, const std::map<std::string, std::string>* extra) {
  kLog.info("Get Profile Data...");
  XmlBuilder document("profileData");
  std::vector<ServiceAccount> accounts;
  {
    const std::lock_guard lock(m_lock);
    if (m_accessToken.empty()) {
      kLog.warn("User Profile Data not present!");
      return false;
    }
    for (const auto& [name, member] : kOutput) document.add(name, this->*member);
    accounts = m_serviceAccounts;
  }

  kLog.info("Waiting for OrgID's");
  const std::vector<std::string> orgIds = getOrgIDs();
  kLog.info("Fetched OrgID's");

  if (!orgIds.empty()) {
    XmlBuilder list("OrgIDs");
    for (const std::string& id : orgIds) list.add("OrgID", id);
    document.add(list);
  }
  if (!accounts.empty()) {
    XmlBuilder list("serviceAccounts");
    for (const ServiceAccount& account : accounts) {
      XmlBuilder entry("serviceAccount");
      entry.add("serviceCode", account.serviceCode)
          .add("serviceStatus", account.serviceStatus)
          .add("serviceLevel", account.serviceLevel)
          .addUnlessEmpty("delegateAuthSrc", account.delegateAuthSrc);
      list.add(entry);
    }
    document.add(list);
  }
  if (extra) document.addAll(*extra);

  std::string text = document.pretty();
  if (text.empty()) {
    kLog.error("getProfileData: Failed to parse userprofile XML");
    return false;
  }
  xml = std::move(text);
  return true;
}

void UserProfileData::clear() {
  {
    const std::lock_guard threadLock(m_orgIdThreadMutex);
    waitForOrgIdThread();
    m_orgIDs.clear();
  }
  const std::lock_guard lock(m_lock);
  for (const Member member : kClearedAtSignOut) (this->*member).clear();
  m_serviceAccounts.clear();
  m_expiresIn = 0;
}
