#include "ui/TollanJumpUrlData.h"

#include "platform/strings/Text.h"
#include "platform/xml/XmlBuilder.h"

std::string buildJumpUrlDataXml(const TollanJumpUrlData& data) {
  return XmlBuilder("JumpUrlData")
      .add("clientId", data.clientId)
      .add("redirectURI", data.redirectURI)
      .add("scope", data.scope)
      .add("responseType", data.responseType)
      .add("proxyUserName", data.proxyUserName)
      .add("proxyPassword", data.proxyPassword)
      .add("errorHandlingEnabled", trueOrFalse(data.errorHandlingEnabled))
      .str();
}
