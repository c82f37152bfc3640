#pragma once

#include <string>

class ApplicationContext;

/// The two identity requests of the delegated (browser-based) sign-in that the library sends to the identity
/// services itself, over HTTPS. Both block their caller for up to 30 seconds and keep nothing between calls; any
/// thread may call them. Neither the form body, the code nor the device token ever reaches a log line.
class TollanLibHelper {
public:
  explicit TollanLibHelper(ApplicationContext* context) : m_appContext(context) {}

  /// Asks the delegated sign-in service for the two sign-in page URLs. Returns the connector's result (0 for an
  /// exchange that worked); fills each URL that the answer carries as a string.
  static unsigned int constructTollanEndpointDelegated(const std::string& env, const std::string& locale,
                                                       std::string& internalUrl, std::string& externalUrl);
  /// Exchanges an authorisation code for a device token. Returns the connector's result; fills `token` only from an
  /// answer whose "token_type" is "device_token".
  static unsigned int getDeviceTokenFromAuthCode(const std::string& env, const std::string& deviceId,
                                                 const std::string& authCode, std::string& token);

  /// The scope of both requests: the environment's list and "allow_ac_dt_exchange".
  static std::string scopeText(const std::string& env);
  /// The path and query of the URL request; `signInContext` is appended as it stands.
  static std::string delegatedPathAndQuery(const std::string& env, const std::string& locale,
                                           const std::string& appVersion, const std::string& signInContext);
  /// The form body of the code exchange. It holds the client secret and the code: never log it.
  static std::string deviceTokenFormBody(const std::string& env, const std::string& deviceId,
                                         const std::string& authCode);

private:
  [[maybe_unused]] ApplicationContext* m_appContext;  // not owned
};
