#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "os/FileContents.h"
#include "os/XmlTree.h"
#include "platform/logging/Log.h"

namespace TamselUtils {

using XMLNodeHandle = os::XmlTreeNode*;
using XMLNodeListHandle = const std::vector<XMLNodeHandle>*;

/// An XML document that can be queried, changed and written. To only read or only write one, XmlReader and
/// XmlBuilder are shorter.
///
/// Handles stay valid as long as the parser that returned them. A failed operation logs a line and leaves its
/// outputs alone. Used by one thread at a time.
class XMLParser {
public:
  using StringMap = std::map<std::string, std::string>;

  explicit XMLParser(tamsel::AbstractLogger* logger = nullptr) { setLogger(logger); }
  void setLogger(tamsel::AbstractLogger* logger) { m_log = m_log.to(logger); }

  // A parser is loaded once; later attempts are refused.
  /// A file longer than `limit` bytes, or one that is not a regular file, does not load.
  bool initWithXMLPath(const std::string& path, size_t limit = os::kWholeFileLimit);
  bool initWithXMLString(const std::string& xml);
  bool isInitialized() const { return m_isLoaded; }
  /// True, with a log line, when no document is loaded.
  bool isInvalidAccess() const;

  // Queries are XPath 1.0 location paths. Put outside text into one with xpathLiteral.
  bool nodeExistsXQuery(const std::string& query) const;
  bool stringValueForXQuery(const std::string& query, std::string& value) const;
  /// Appends to `values`; true also when nothing matches.
  bool stringValueListForXQuery(const std::string& query, std::vector<std::string>& values, int* count = nullptr) const;
  XMLNodeHandle getNodeForXQuery(const std::string& query) const;
  /// Null when nothing matches.
  XMLNodeListHandle getNodeListForXQuery(const std::string& query, int* count);
  XMLNodeListHandle getNodeListForXQuery(const std::string& query, int& count) {
    return getNodeListForXQuery(query, &count);
  }
  /// Replaces the content of the first match.
  bool setValueForXQuery(const std::string& query, const std::string& value);

  XMLNodeHandle getNodeAtIndexFromNodeList(XMLNodeListHandle list, int index) const;
  bool getNodeValueAtIndexFromNodeList(XMLNodeListHandle list, int index, std::string& value) const;
  /// Text nodes included, comments not. Needs no document.
  XMLNodeListHandle getChildrenNodeList(XMLNodeHandle node, int* count);

  bool getRootNode(XMLNodeHandle* node) const;
  bool getNodeTag(XMLNodeHandle node, std::string& name) const;
  bool getXMLStringOfNode(XMLNodeHandle node, std::string& xml) const;
  /// The markup of the first child that is not a comment. Text comes out escaped.
  bool getNodeXMLString(XMLNodeHandle node, std::string& xml) const;
  /// The markup of the first child.
  bool getNodeFirstChildString(XMLNodeHandle node, std::string& xml) const;
  /// The text of each child element by name; of two with one name, the first.
  StringMap getMapFromNode(XMLNodeHandle node) const;
  /// The node's own name and text.
  StringMap getMapOfNode(XMLNodeHandle node) const;
  StringMap getAttrsMapOfNode(XMLNodeHandle node) const;

  // Building needs no document.
  bool createNodeWithNameAndValue(const std::string& name, const std::string& value, XMLNodeHandle* node);
  bool addChildToNode(const std::string& name, const std::string& value, XMLNodeHandle parent,
                      XMLNodeHandle* newNode = nullptr);
  /// Moves `newNode`, which may belong to another parser. Mind the order: the parent comes last.
  bool addChildToNode(XMLNodeHandle newNode, XMLNodeHandle parent);
  /// One child for each entry, in key order. The result is that of the last; false for none.
  bool addMapToNode(XMLNodeHandle parent, const StringMap& entries);
  bool addAttributeToNode(XMLNodeHandle node, const std::string& name, const std::string& value);
  /// Detaches the node. Always true.
  bool deleteNode(XMLNodeHandle node);

  /// The indented document.
  bool getXMLString(std::string& xml) const;
  /// Replaces the file as a whole. Unless `skipLinkCheck` is set, nothing is written below a linked folder.
  bool writeXMLToFilePathInUTF8(const std::string& path, bool skipLinkCheck) const;

  const os::XmlTree& tree() const { return m_tree; }

private:
  XMLNodeHandle firstMatch(const char* operation, const std::string& query) const;
  XMLNodeHandle nodeAt(const char* operation, XMLNodeListHandle list, int index) const;
  bool canRead(const char* operation, XMLNodeHandle node, const char* nullComplaint = ", node is null") const;
  XMLNodeListHandle keep(std::vector<XMLNodeHandle> nodes, int* count);

  Log m_log = Log::utility("XMLParser");
  os::XmlTree m_tree;
  bool m_isLoaded = false;
  std::list<std::vector<XMLNodeHandle>> m_lists;
};

}  // namespace TamselUtils
