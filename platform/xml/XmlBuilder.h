#pragma once

#include <concepts>
#include <map>
#include <string>
#include <string_view>
#include <utility>

/// Writes one element with its subtree. Values are escaped, and a child or attribute whose name XML does not allow
/// is left out, so outside text cannot change the document's shape.
///
///     XmlBuilder("data").add("id", id).add(XmlBuilder("size", 3).attribute("unit", "MB")).str()
class XmlBuilder {
public:
  /// Text or a whole number. A flag has two spellings, so it must be given as `trueOrFalse` or `oneOrZero`.
  class Value {
  public:
    Value(std::string text) : m_text(std::move(text)) {}
    Value(std::string_view text) : m_text(text) {}
    Value(const char* text) : m_text(text) {}
    template <std::integral Number>
    Value(Number number) : m_text(std::to_string(number)) {}
    Value(bool) = delete;

    const std::string& text() const { return m_text; }

  private:
    std::string m_text;
  };

  explicit XmlBuilder(std::string name) : m_name(std::move(name)) {}
  XmlBuilder(std::string name, const Value& value);

  XmlBuilder& attribute(const std::string& name, const Value& value);

  // Each of these appends to the element's content.
  XmlBuilder& add(std::string name, const Value& value);
  XmlBuilder& add(const XmlBuilder& child);
  XmlBuilder& addUnlessEmpty(std::string name, std::string_view value);
  /// One child for each entry, in key order.
  XmlBuilder& addAll(const std::map<std::string, std::string>& entries);
  XmlBuilder& addText(const Value& value);
  XmlBuilder& addCData(std::string_view text);
  /// Markup as it stands. Only for what a builder or a parser wrote.
  XmlBuilder& addXml(std::string_view xml);

  /// On one line. An element without content is written `<a></a>`.
  std::string str() const;
  /// Indented, as XMLParser writes a document.
  std::string pretty() const;

private:
  std::string m_name;
  std::string m_attributes;
  std::string m_content;
};
