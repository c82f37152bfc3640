#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/xml/XMLParser.h"

/// A node of an XmlReader's document, valid while the reader lives. Queries are XPath 1.0 location paths that start
/// at this node. An absent node is false, and answers everything with nothing.
class XmlNode {
public:
  XmlNode() = default;

  explicit operator bool() const { return m_node != nullptr; }

  /// The first match.
  XmlNode node(const std::string& query) const;
  std::vector<XmlNode> nodes(const std::string& query) const;
  bool has(const std::string& query) const { return static_cast<bool>(node(query)); }

  /// The text of the first match.
  std::optional<std::string> find(const std::string& query) const;
  /// The same, or "" without a match.
  std::string text(const std::string& query) const { return node(query).text(); }
  /// The same into `value`, which is left alone without a match.
  bool read(const std::string& query, std::string& value) const;
  std::vector<std::string> texts(const std::string& query) const;

  std::string name() const;
  std::string text() const;
  /// The node with its own tags, not indented.
  std::string xml() const;
  /// The markup between its tags.
  std::string innerXml() const;
  /// The child elements.
  std::vector<XmlNode> children() const { return nodes("*"); }
  /// The text of each child element by name; of two with one name, the first.
  std::map<std::string, std::string> childTexts() const;
  std::map<std::string, std::string> attributes() const;

  /// For the operations of XMLParser.
  TamselUtils::XMLNodeHandle handle() const { return m_node; }

protected:
  XmlNode(const os::XmlTree* tree, os::XmlTreeNode* node) : m_tree(tree), m_node(node) {}

  const os::XmlTree* m_tree = nullptr;
  os::XmlTreeNode* m_node = nullptr;
};

/// A parsed payload or file, standing for its root element; false for text that does not parse.
///
///     const XmlReader payload(xml);
///     const std::string id = payload.text("//data/appID");
///     for (const XmlNode& app : payload.nodes("//apps/app")) use(app.text("@code"), app.text("version"));
class XmlReader : public XmlNode {
public:
  explicit XmlReader(const std::string& xml);
  /// A file longer than `limit` bytes, or one that is not a regular file, reads as text that does not parse.
  static XmlReader fromFile(const std::string& path, size_t limit = os::kWholeFileLimit) {
    return XmlReader(File{path, limit});
  }

  /// For changing the document and writing it back.
  TamselUtils::XMLParser& parser() { return m_parser; }

private:
  struct File {
    const std::string& path;
    size_t limit;
  };

  explicit XmlReader(File file);
  void standForRoot();

  TamselUtils::XMLParser m_parser;
};
