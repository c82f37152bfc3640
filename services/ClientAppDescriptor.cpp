#include "services/ClientAppDescriptor.h"

#include "platform/xml/XmlBuilder.h"

namespace Analytics {

bool ClientAppDescriptor::toXMLString(std::string& xml) const {
  xml = XmlBuilder("ClientAppDescriptor")
            .add("clientAppName", clientAppName)
            .add("clientAppVersion", clientAppVersion)
            .add("solkPrefix", solkPrefix)
            .pretty();
  return true;
}

}  // namespace Analytics
