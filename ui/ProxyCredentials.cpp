#include "ui/ProxyCredentials.h"

#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

bool parseProxyCredentialsXml(const std::string& reply, ProxyCredentials& credentials) {
  const XmlReader preferences(reply);
  if (!preferences) return false;
  preferences.read("/proxy-preferences/proxy-user", credentials.userName);
  preferences.read("/proxy-preferences/proxy-password", credentials.password);
  return true;
}

std::string buildProxyCredentialsXml(const ProxyCredentials& credentials) {
  return XmlBuilder("proxy-preferences")
      .add("proxy-user", credentials.userName)
      .add("proxy-password", credentials.password)
      .pretty();
}
