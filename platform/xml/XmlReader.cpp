#include "platform/xml/XmlReader.h"

#include "platform/logging/Log.h"

using os::XmlTree;

namespace {

constexpr Log kLog = Log::utility("XMLParser");

}  // namespace

XmlNode XmlNode::node(const std::string& query) const {
  const std::vector<XmlNode> matches = nodes(query);
  return matches.empty() ? XmlNode() : matches.front();
}

std::vector<XmlNode> XmlNode::nodes(const std::string& query) const {
  if (!m_node) return {};
  std::string error;
  const auto found = m_tree->query(query, error, m_node);
  if (!found) {
    kLog.warn("Error in query - %s - err( %s )", query.c_str(), error.c_str());
    return {};
  }
  std::vector<XmlNode> matches;
  matches.reserve(found->size());
  // NOLINTNEXTLINE(modernize-use-emplace): the constructor is open to this class alone, not to the vector
  for (os::XmlTreeNode* match : *found) matches.push_back({m_tree, match});
  return matches;
}

std::optional<std::string> XmlNode::find(const std::string& query) const {
  const XmlNode match = node(query);
  return match ? std::optional(match.text()) : std::nullopt;
}

bool XmlNode::read(const std::string& query, std::string& value) const {
  const XmlNode match = node(query);
  if (match) value = match.text();
  return static_cast<bool>(match);
}

std::vector<std::string> XmlNode::texts(const std::string& query) const {
  std::vector<std::string> values;
  for (const XmlNode& match : nodes(query)) values.push_back(match.text());
  return values;
}

std::string XmlNode::name() const {
  return m_node ? XmlTree::name(m_node) : "";
}

std::string XmlNode::text() const {
  return m_node ? XmlTree::text(m_node) : "";
}

std::string XmlNode::xml() const {
  return m_node ? XmlTree::xml(m_node) : "";
}

std::string XmlNode::innerXml() const {
  std::string markup;
  for (const XmlNode& child : nodes("node()")) markup += child.xml();
  return markup;
}

std::map<std::string, std::string> XmlNode::childTexts() const {
  std::map<std::string, std::string> values;
  for (const XmlNode& child : children()) values.emplace(child.name(), child.text());
  return values;
}

std::map<std::string, std::string> XmlNode::attributes() const {
  if (!m_node) return {};
  return XmlTree::attributes(m_node);
}

XmlReader::XmlReader(const std::string& xml) {
  if (m_parser.initWithXMLString(xml)) standForRoot();
}

XmlReader::XmlReader(File file) {
  if (m_parser.initWithXMLPath(file.path, file.limit)) standForRoot();
}

void XmlReader::standForRoot() {
  m_tree = &m_parser.tree();
  m_node = m_tree->root();
}
