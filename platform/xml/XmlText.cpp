#include "platform/xml/XmlText.h"

#include "os/XmlTree.h"

namespace {

std::string_view referenceFor(char character) {
  switch (character) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    default: return {};
  }
}

std::string escape(std::string_view text, std::string_view special) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char character : os::XmlTree::legalText(text)) {
    if (special.find(character) == std::string_view::npos) {
      escaped += character;
    } else {
      escaped += referenceFor(character);
    }
  }
  return escaped;
}

}  // namespace

std::string escapeXml(std::string_view text) {
  return escape(text, "&<>\r");
}

std::string escapeXmlAttribute(std::string_view text) {
  return escape(text, "&<>\"\t\n\r");
}

bool isXmlName(const std::string& name) {
  return os::XmlTree::isName(name);
}

std::string xpathLiteral(std::string_view text) {
  const std::string value = os::XmlTree::legalText(text);
  if (value.find('\'') == std::string::npos) return '\'' + value + '\'';

  // A literal cannot hold its own quote, so each apostrophe becomes a literal of the other kind.
  std::string pieces = "concat('";
  for (const char character : value) pieces += character == '\'' ? "',\"'\",'" : std::string(1, character);
  return pieces + "')";
}
