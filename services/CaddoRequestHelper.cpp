#include "services/CaddoRequestHelper.h"

#include "platform/xml/XmlBuilder.h"

bool CaddoRequestHelper::createRegisterUnregisterObserversRequest(std::string& xml, const Observers& observers,
                                                                  const std::string& nameSpace) {
  if (nameSpace.empty()) return false;
  XmlBuilder data("data");
  for (const auto& [type, subtype] : observers) {
    data.add(XmlBuilder("observersList").add("type", type).add("subtype", subtype));
  }
  xml = data.add("namespace", nameSpace).pretty();
  return true;
}

bool CaddoRequestHelper::createGetNotificationsRequest(std::string& xml, const std::string& nameSpace,
                                                       const std::string& timestamp, const std::string& requestContext,
                                                       const std::string& type, const std::string& subtype,
                                                       const std::string& state, const std::string& pinned) {
  if (nameSpace.empty()) return false;
  xml = XmlBuilder("data")
            .addUnlessEmpty("timestamp", timestamp)
            .addUnlessEmpty("type", type)
            .addUnlessEmpty("subtype", subtype)
            .addUnlessEmpty("state", state)
            .addUnlessEmpty("pinned", pinned)
            .addUnlessEmpty("requestContext", requestContext)
            .add("namespace", nameSpace)
            .pretty();
  return true;
}

bool CaddoRequestHelper::createPostUpdateNotificationsRequest(std::string& xml, const std::string& content,
                                                              const std::string& target, const std::string& nameSpace,
                                                              const std::string& requestContext) {
  if (content.empty()) return false;
  XmlBuilder data("data");
  data.add("target", target).add("content", content);
  if (!nameSpace.empty()) {
    data.add(XmlBuilder("additionalInfo").addUnlessEmpty("requestContext", requestContext).add("namespace", nameSpace));
  }
  xml = data.pretty();
  return true;
}
