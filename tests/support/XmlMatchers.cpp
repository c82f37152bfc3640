/*
 * Rewrites XML texts into one canonical form so that they can be compared as strings, and reads
 * single values or child names out of them.
 */
#include "tests/support/XmlMatchers.h"

#include <optional>

#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace {

XmlBuilder canonicalElement(const XmlNode& element) {
  XmlBuilder copy(element.name());
  for (const auto& [name, value] : element.attributes()) copy.attribute(name, value);
  for (const XmlNode& child : element.nodes("* | text()")) {
    // A text node has no name, which sets it apart from an element.
    if (child.name().empty()) {
      copy.addText(child.text());
    } else {
      copy.add(canonicalElement(child));
    }
  }
  return copy;
}

std::optional<std::string> canonical(const std::string& xml) {
  const XmlReader document(xml);
  // Text that does not parse gives nothing, so it matches no expected tree.
  return document ? std::optional(canonicalElement(document).str()) : std::nullopt;
}

}  // namespace

testing::Matcher<const std::string&> SameXml(const std::string& expected) {
  const auto tree = canonical(expected);
  // The failure does not stop the caller, so the matcher below must still be built without a tree.
  if (!tree) ADD_FAILURE() << "The expected text is not XML: " << expected;
  return testing::ResultOf("its tree", canonical, testing::Optional(tree.value_or("")));
}

testing::Matcher<const std::string&> XmlAt(const std::string& query, const testing::Matcher<std::string>& value) {
  return testing::ResultOf(
      query, [query](const std::string& xml) { return XmlReader(xml).find(query); }, testing::Optional(value));
}

std::vector<std::string> childNames(const std::string& xml) {
  const XmlReader document(xml);  // the nodes live as long as their reader
  std::vector<std::string> names;
  for (const XmlNode& child : document.children()) names.push_back(child.name());
  return names;
}
