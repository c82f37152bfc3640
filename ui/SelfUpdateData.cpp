#include "ui/SelfUpdateData.h"

#include "platform/xml/XmlBuilder.h"

std::string selfUpdateDataToXmlString(const SelfUpdateData& data) {
  XmlBuilder arguments("arguments");
  for (const auto& [key, value] : data.arguments)
    arguments.add(XmlBuilder("argument").add("key", key).add("value", value));
  return XmlBuilder("SelfUpdateData").add(arguments).str();
}
