#pragma once

#include <cstdint>
#include <map>
#include <string>

class ApplicationContext;

/// The signed-in user's profile and tokens.
// PENDING: the profile readers and writers, organisations; until then only the fields that sign-in uses
class UserProfileData {
public:
  explicit UserProfileData(ApplicationContext* /*context*/) {}
  std::string getAccessToken() const { return m_accessToken; }
  std::string getUserID() const { return m_userID; }
  bool getProfileData(std::string& /*xml*/, const std::map<std::string, std::string>* /*extra*/) { return false; }
  void clear() {}

  std::string m_email;
  std::string m_userID;
  std::string m_displayName;
  std::string m_deviceToken;
  std::string m_accessToken;
  std::string m_registrationID;
  std::string m_tollanDeviceID;
  std::int64_t m_expiresIn = 0;
  bool m_foundToken = false;
  std::string m_profileJson;
};
