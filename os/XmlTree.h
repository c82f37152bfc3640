#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

/// An element, attribute, text, comment or processing instruction.
struct XmlTreeNode;

/// Owns a document, and the nodes that were created for it or detached from it. A node stays valid as long as the
/// tree that handed it out, wherever it is moved. Used by one thread at a time. All text is UTF-8.
class XmlTree {
public:
  XmlTree();
  ~XmlTree();
  XmlTree(const XmlTree&) = delete;
  XmlTree& operator=(const XmlTree&) = delete;

  /// Text is taken as UTF-8 whatever its declaration says, provided that it is; a file's declaration holds.
  enum class Source { Text, File };

  /// Reads no other file, and refuses a document that declares entities.
  bool parse(std::string_view bytes, Source source, std::string& error);

  /// Null without a document.
  XmlTreeNode* root() const;

  /// Evaluates an XPath 1.0 location path, from `context` or else from the document. Names without a prefix also
  /// match elements of a default namespace.
  std::optional<std::vector<XmlTreeNode*>> query(const std::string& path, std::string& error,
                                                 XmlTreeNode* context = nullptr) const;

  /// The indented document, without a declaration.
  std::string serialise() const;

  /// An element without a parent; null for a name that XML does not allow.
  XmlTreeNode* createElement(const std::string& name, std::string_view text);

  /// Moves `node`, from any tree, to the end of `parent`. False when it cannot stand there.
  static bool append(XmlTreeNode* parent, XmlTreeNode* node);
  static void detach(XmlTreeNode* node);
  static void setText(XmlTreeNode* node, std::string_view text);
  static bool setAttribute(XmlTreeNode* element, const std::string& name, std::string_view value);

  static bool isElement(const XmlTreeNode* node);
  static bool isComment(const XmlTreeNode* node);
  /// With its prefix; empty for text and comments.
  static std::string name(const XmlTreeNode* node);
  /// All text at and below the node.
  static std::string text(const XmlTreeNode* node);
  /// The node with its subtree, not indented.
  static std::string xml(const XmlTreeNode* node);
  static std::vector<XmlTreeNode*> children(const XmlTreeNode* node);
  static std::map<std::string, std::string> attributes(const XmlTreeNode* node);

  static bool isName(const std::string& name);
  /// `text` with U+FFFD in place of each byte that no XML document can hold.
  static std::string legalText(std::string_view text);

private:
  struct Store;
  using Stores = std::vector<std::shared_ptr<Store>>;

  Store& store() const { return *m_stores->front(); }

  std::shared_ptr<Stores> m_stores;  // our own, then those that our nodes were moved into
};

}  // namespace os
