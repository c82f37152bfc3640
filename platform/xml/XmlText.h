#pragma once

#include <string>
#include <string_view>

// For putting outside text into XML and into queries.

/// `text` as the content of an element. Bytes that XML cannot hold become U+FFFD.
std::string escapeXml(std::string_view text);

/// `text` as the value of an attribute, between double quotes.
std::string escapeXmlAttribute(std::string_view text);

/// Whether `name` can name an element or an attribute.
bool isXmlName(const std::string& name);

/// `text` as a string literal of a query, quotes included: `"//app[id=" + xpathLiteral(id) + "]"`.
std::string xpathLiteral(std::string_view text);
