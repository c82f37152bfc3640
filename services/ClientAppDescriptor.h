#pragma once

#include <string>

namespace Analytics {

/// Names the application that raises events, in the analytics format.
class ClientAppDescriptor {
public:
  bool toXMLString(std::string& xml) const;

  std::string clientAppName;
  std::string clientAppVersion;
  std::string solkPrefix;
};

}  // namespace Analytics
