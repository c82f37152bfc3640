/*
 * Collects an element as text in three parts, name, attributes and content, which `str` joins. A
 * child is rendered at the moment it is added, so changing it afterwards does not affect the
 * parent.
 */
#include "platform/xml/XmlBuilder.h"

#include "platform/strings/StringUtils.h"
#include "platform/xml/XMLParser.h"
#include "platform/xml/XmlText.h"

XmlBuilder::XmlBuilder(std::string name, const Value& value)
    : m_name(std::move(name)), m_content(escapeXml(value.text())) {}

XmlBuilder& XmlBuilder::attribute(const std::string& name, const Value& value) {
  if (isXmlName(name)) m_attributes += ' ' + name + "=\"" + escapeXmlAttribute(value.text()) + '"';
  return *this;
}

XmlBuilder& XmlBuilder::add(std::string name, const Value& value) {
  return add(XmlBuilder(std::move(name), value));
}

XmlBuilder& XmlBuilder::add(const XmlBuilder& child) {
  // The constructor takes a name unchecked, so a child's name is tested here, when the parent
  // takes it in.
  return isXmlName(child.m_name) ? addXml(child.str()) : *this;
}

XmlBuilder& XmlBuilder::addUnlessEmpty(std::string name, std::string_view value) {
  return value.empty() ? *this : add(std::move(name), value);
}

XmlBuilder& XmlBuilder::addAll(const std::map<std::string, std::string>& entries) {
  for (const auto& [name, value] : entries) add(name, value);
  return *this;
}

XmlBuilder& XmlBuilder::addText(const Value& value) {
  return addXml(escapeXml(value.text()));
}

XmlBuilder& XmlBuilder::addCData(std::string_view text) {
  // A section cannot hold its own end marker: split it there.
  std::string content = os::XmlTree::legalText(text);
  // For a]]>b the first section ends up holding a]] and the second >b, which a parser reads as the
  // original text.
  StringUtils::Replace(content, "]]>", "]]]]><![CDATA[>");
  return addXml("<![CDATA[" + content + "]]>");
}

XmlBuilder& XmlBuilder::addXml(std::string_view xml) {
  m_content += xml;
  return *this;
}

std::string XmlBuilder::str() const {
  return '<' + m_name + m_attributes + '>' + m_content + "</" + m_name + '>';
}

std::string XmlBuilder::pretty() const {
  std::string xml = str();
  TamselUtils::XMLParser parser;
  // If the text does not parse, `xml` still holds the one-line form, and that is returned.
  if (parser.initWithXMLString(xml)) parser.getXMLString(xml);
  return xml;
}
