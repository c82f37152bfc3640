#pragma once

#include <string>

/// A request for a jump URL from the identity service.
// PENDING: belongs to the command-centre client, which is not built yet; fold into its header then.
struct TollanJumpUrlData {
  std::string clientId;
  std::string redirectURI;
  std::string scope;
  std::string responseType;
  std::string proxyUserName;
  std::string proxyPassword;  // never logged
  bool errorHandlingEnabled = false;
};

/// The `<JumpUrlData>` request text.
std::string buildJumpUrlDataXml(const TollanJumpUrlData& data);
