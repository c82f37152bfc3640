#pragma once

#include <string>

/// The proxy's user name and password. The password is never logged.
struct ProxyCredentials {
  std::string userName;
  std::string password;
};

/// Reads "/proxy-preferences/proxy-user" and "/proxy-preferences/proxy-password"; a missing element leaves its field
/// alone. False, changing nothing, for a reply that does not parse.
bool parseProxyCredentialsXml(const std::string& reply, ProxyCredentials& credentials);
/// `<proxy-preferences><proxy-user/><proxy-password/></proxy-preferences>`.
std::string buildProxyCredentialsXml(const ProxyCredentials& credentials);
