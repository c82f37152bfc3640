#pragma once

#include <string>

class ApplicationContext;

/// The signed-in user's profile and tokens.
// PENDING: the profile fields, tokens and organisations
class UserProfileData {
public:
  explicit UserProfileData(ApplicationContext* /*context*/) {}
  std::string getAccessToken() const { return {}; }
  std::string getUserID() const { return {}; }
};
