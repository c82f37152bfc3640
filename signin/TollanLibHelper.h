#pragma once

#include <string>

class ApplicationContext;

/// The two identity requests that the library sends to the identity service itself.
// PENDING: the delegated sign-in URLs and the code exchange; until then both fail as a request that cannot be made
class TollanLibHelper {
public:
  explicit TollanLibHelper(ApplicationContext* /*context*/) {}

  static unsigned int constructTollanEndpointDelegated(const std::string& /*env*/, const std::string& /*locale*/,
                                                       std::string& /*internalUrl*/, std::string& /*externalUrl*/) {
    return 5;
  }
  static unsigned int getDeviceTokenFromAuthCode(const std::string& /*env*/, const std::string& /*deviceId*/,
                                                 const std::string& /*authCode*/, std::string& /*token*/) {
    return 5;
  }
};
