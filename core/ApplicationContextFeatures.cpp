#include "core/ApplicationContext.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace {
constexpr const char* kEntriesQuery = "//feature-response/feature-entry";
}  // namespace

std::string ApplicationContext::getFeatureEntryByID(const std::string& id) {
  if (id.empty()) return "";
  const XmlReader document(m_userContextXml.get());
  for (const XmlNode& node : document.nodes(kEntriesQuery)) {
    if (node.text("@id") == id) return node.xml();
  }
  return "";
}

std::string ApplicationContext::getFeatureEntriesByDomain(const std::string& domain) {
  const XmlReader document(m_userContextXml.get());
  if (!document) return "";
  XmlBuilder features("features");
  for (const XmlNode& node : document.nodes(kEntriesQuery)) {
    const std::string id = node.text("@id");
    if (!id.empty() && id.starts_with(domain)) features.addXml(node.xml());
  }
  return features.pretty();
}
