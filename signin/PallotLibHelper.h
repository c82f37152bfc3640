#pragma once

#include <map>
#include <string>

class UserProfileData;

/// One parsed answer of the identity extension.
// PENDING: the answer parser and the rest of the record
class PallotWResponse {
public:
  std::string id;
  std::string api;
  std::string status;
  std::map<std::string, std::string> data;
  std::string errorCode;
  std::string subErrorCode;
  std::string errorDesc;
};

/// Identity requests through the host's identity extension.
// PENDING: the identity requests; until they are built each one does nothing and fails
class PallotLibHelper {
public:
  PallotLibHelper() {}

  void getWicketURL(bool /*primer*/) {}
  void getTollanProfile(bool /*unused*/) {}
  void storeDeviceToken(const std::string& /*deviceToken*/) {}
  void signOut() {}
  bool getCurrentUserGUID(std::string& /*guid*/) { return true; }
  bool hasDeviceToken() { return false; }
  bool getDeviceDetails(UserProfileData* /*profile*/, bool /*force*/) { return false; }
  bool getWicketUrlFetched(std::string& /*url*/) { return false; }
  bool storeProxyCredentials(const std::string& /*user*/, const std::string& /*password*/, bool /*saveOnDisk*/) {
    return false;
  }
};
