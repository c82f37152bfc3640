#pragma once

#include <string>

/// The proxy preferences, with the XML form that the command centre and the analytics extension exchange. The
/// password travels in that form, as those peers expect, and is never logged.
class NetworkPreferences {
public:
  enum ProxyType : int {
    SERVER_AND_PORT = 0,  // with optional credentials
    MODE_1 = 1,
    MODE_2 = 2,
  };

  /// Fills the record from proxy-preference XML; text that does not parse changes nothing.
  void parseNetworkPrefs(const std::string& xml);
  std::string getNetworkPrefsString() const;

  int m_proxyType = MODE_2;
  std::string m_proxyServer;
  std::string m_proxyPort;
  std::string m_proxyUser;
  std::string m_proxyPassword;
  bool m_passwordNeeded = false;
};
