#include "signin/profile/ProfileRequest.h"

#include "core/ApplicationContext.h"

TamselUtils::HTTPConnectorResponse sendProfileRequest(ApplicationContext& context,
                                                      TamselUtils::HTTPConnector& connector,
                                                      const TamselUtils::HTTPRequest& request,
                                                      TamselUtils::HTTPResponseHeaders& headers, std::string& body) {
  std::string proxyUser;
  std::string proxyPassword;
  context.getProxyCrendentials(proxyUser, proxyPassword);
  connector.setProxyCredentials(proxyUser, proxyPassword);  // refused, and nothing kept, without a user name
  return connector.sendHTTPRequest(request, &headers, body);
}
