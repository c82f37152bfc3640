/*
 * Loads one document into a tree, then answers queries, edits nodes and writes the result out. A
 * successful load sets `m_isLoaded`, which the queries and most readers check first, while the
 * building methods work without it. Single-node queries go through `firstMatch` and list lookups
 * through `nodeAt`, both of which log under the calling method's name. Node lists handed to
 * callers are owned by `m_lists`, so a caller never frees one.
 */
#include "platform/xml/XMLParser.h"

#include <cerrno>

#include "os/FileContents.h"
#include "platform/files/FileUtils.h"

using os::XmlTree;

namespace TamselUtils {

bool XMLParser::initWithXMLPath(const std::string& path, size_t limit) {
  // Only a successful load blocks later ones. After a failed read or parse the flag is still
  // false, and either init method may be tried again.
  if (m_isLoaded) {
    m_log.warn("Error Description : XML is already initialized, trying to initilize again.");
    return false;
  }
  std::string error;
  if (const auto bytes = os::readFile(path, limit)) {
    m_isLoaded = m_tree.parse(*bytes, XmlTree::Source::File, error);
    if (m_isLoaded) return true;
    m_log.warn("Error in initWithXMLPath %s", path.c_str());
  } else {
    // Taken before the log call below, which could overwrite errno.
    error = os::describeError(errno);
    m_log.warn("ERROR invalid xml file path. Could not read data from path %s", path.c_str());
  }
  m_log.warn("Error Description %s", error.c_str());
  return false;
}

bool XMLParser::initWithXMLString(const std::string& xml) {
  if (m_isLoaded) {
    m_log.warn("Error Description : XML is already initialized, tring to initilize again.");
    return false;
  }
  // The flag is assigned only once `parse` has returned, so an exception leaves it false and the
  // method reports an ordinary failure.
  try {
    std::string error;
    m_isLoaded = m_tree.parse(xml, XmlTree::Source::Text, error);
    if (!m_isLoaded) m_log.debug("Error in initWithXMLString, error description - %s", error.c_str());
  } catch (const std::exception& exception) {
    m_log.debug("Exception in initWithXMLString, error description - %s", exception.what());
  }
  return m_isLoaded;
}

// Mind the sense: true means that the caller must give up.
bool XMLParser::isInvalidAccess() const {
  if (!m_isLoaded) m_log.debug("XML Not initialized");
  return !m_isLoaded;
}

// A query that fails and one that matches nothing both end in null with the same log line. Where
// the two must be told apart, `stringValueListForXQuery` does so.
XMLNodeHandle XMLParser::firstMatch(const char* operation, const std::string& query) const {
  if (isInvalidAccess()) {
    m_log.debug("Error in %s for query - %s", operation, query.c_str());
    return nullptr;
  }
  std::string error;
  const auto matches = m_tree.query(query, error);
  if (matches && !matches->empty()) return matches->front();
  m_log.debug("Node count < 0 in %s for query - %s", operation, query.c_str());
  return nullptr;
}

bool XMLParser::nodeExistsXQuery(const std::string& query) const {
  return firstMatch("nodeExistsXQuery", query) != nullptr;
}

// The result speaks of the match, not of its text: a matching element with empty text gives true
// and an empty `value`.
bool XMLParser::stringValueForXQuery(const std::string& query, std::string& value) const {
  XMLNodeHandle match = firstMatch("stringValueForXQuery", query);
  if (match) value = XmlTree::text(match);
  return match != nullptr;
}

bool XMLParser::stringValueListForXQuery(const std::string& query, std::vector<std::string>& values, int* count) const {
  if (isInvalidAccess()) {
    m_log.debug("Error in stringValueListForXQuery - %s", query.c_str());
    return false;
  }
  std::string error;
  const auto matches = m_tree.query(query, error);
  if (!matches) {
    m_log.warn("Error in stringValueListForXQuery - %s - err( %s )", query.c_str(), error.c_str());
    return false;
  }
  // Earlier entries stay, so `count` is the number of matches and not the size of `values`: with 2
  // entries before and 3 matches, `values` ends with 5 and `count` is 3.
  for (XMLNodeHandle match : *matches) values.push_back(XmlTree::text(match));
  if (count) *count = static_cast<int>(matches->size());
  return true;
}

XMLNodeHandle XMLParser::getNodeForXQuery(const std::string& query) const {
  return firstMatch("getNodeForXQuery", query);
}

XMLNodeListHandle XMLParser::getNodeListForXQuery(const std::string& query, int* count) {
  // Cleared before the checks, so that each way out with a null list reports 0.
  if (count) *count = 0;
  if (isInvalidAccess()) {
    m_log.debug("Error in getNodeListForXQuery for query - %s", query.c_str());
    return nullptr;
  }
  std::string error;
  auto matches = m_tree.query(query, error);
  if (!matches) {
    m_log.debug("Node Not found in getNodeListForXQuery for query - %s - err( %s )", query.c_str(), error.c_str());
    return nullptr;
  }
  // No match gives null instead of an empty list, so nothing is added to `m_lists` for it.
  // `getChildrenNodeList` differs here.
  return matches->empty() ? nullptr : keep(std::move(*matches), count);
}

bool XMLParser::setValueForXQuery(const std::string& query, const std::string& value) {
  if (!m_isLoaded) {
    m_log.warn("setValueForXQuery...XMLParser not initialized");
    return false;
  }
  if (query.empty()) {
    m_log.warn("setValueForXQuery...invalid arguments");
    return false;
  }
  // The handle points into the tree itself, so setting the text below changes the document that is
  // later written.
  XMLNodeHandle node = getNodeForXQuery(query);
  if (!node) {
    m_log.warn("setValueForXQuery...no node for XQuery");
    return false;
  }
  XmlTree::setText(node, value);
  return true;
}

// Takes ownership of the nodes' list and returns a pointer to it. `m_lists` is a std::list because
// adding to one never moves its elements; in a vector, growth would leave the pointers returned
// earlier dangling. A list stays until the parser is destroyed, so repeated list queries add up.
XMLNodeListHandle XMLParser::keep(std::vector<XMLNodeHandle> nodes, int* count) {
  if (count) *count = static_cast<int>(nodes.size());
  return &m_lists.emplace_back(std::move(nodes));
}

// The order of the tests matters: the list must be known to exist before its size is read, and the
// index must not be negative before the cast to size_t. For a list of 3, index 2 gives the last
// node, while 3 and -1 give null.
XMLNodeHandle XMLParser::nodeAt(const char* operation, XMLNodeListHandle list, int index) const {
  if (isInvalidAccess()) {
    m_log.debug("Error in %s", operation);
  } else if (!list) {
    m_log.debug("Error in %s, NVNodeList is NULL", operation);
  } else if (index < 0 || index >= std::ssize(*list)) {
    m_log.debug("Error in %s, invalid index - %d ", operation, index);
  } else {
    return (*list)[static_cast<size_t>(index)];
  }
  return nullptr;
}

XMLNodeHandle XMLParser::getNodeAtIndexFromNodeList(XMLNodeListHandle list, int index) const {
  return nodeAt("getNodeAtIndexFromNodeList", list, index);
}

bool XMLParser::getNodeValueAtIndexFromNodeList(XMLNodeListHandle list, int index, std::string& value) const {
  XMLNodeHandle node = nodeAt("getNodeValueAtIndexFromNodeList", list, index);
  if (node) value = XmlTree::text(node);
  return node != nullptr;
}

XMLNodeListHandle XMLParser::getChildrenNodeList(XMLNodeHandle node, int* count) {
  // Unlike in `getNodeListForXQuery`, the count is required here.
  if (!count) return nullptr;
  *count = 0;
  if (!node) return nullptr;
  auto children = XmlTree::children(node);
  // Removed before the list is kept, so that count and indexes agree: a comment, an element and a
  // text give a count of 2, with the element at index 0. A node without children gives an empty
  // list, not null.
  std::erase_if(children, XmlTree::isComment);
  return keep(std::move(children), count);
}

// The common gate of the node readers. It looks at this parser's own flag, so even a node built
// with `createNodeWithNameAndValue` is refused until a document is loaded.
bool XMLParser::canRead(const char* operation, XMLNodeHandle node, const char* nullComplaint) const {
  if (isInvalidAccess()) {
    m_log.debug("Error in %s", operation);
    return false;
  }
  if (!node) m_log.debug("Error in %s%s", operation, nullComplaint);
  return node != nullptr;
}

bool XMLParser::getRootNode(XMLNodeHandle* node) const {
  // Asks the tree for its root instead of testing the flag, so the caller never receives a null
  // root with a true result.
  if (!node || !m_tree.root()) {
    m_log.debug("Error in getRootNode");
    return false;
  }
  *node = m_tree.root();
  return true;
}

bool XMLParser::getNodeTag(XMLNodeHandle node, std::string& name) const {
  if (!canRead("getNodeTag", node)) return false;
  name = XmlTree::name(node);
  return true;
}

bool XMLParser::getXMLStringOfNode(XMLNodeHandle node, std::string& xml) const {
  if (isInvalidAccess()) {
    m_log.debug("Error invalid access in getNodeXMLStringOfNode");
    return false;
  }
  // The document is known to be loaded here, so this only turns away a null node.
  if (!canRead("getXMLStringOfNode", node)) return false;
  xml = XmlTree::xml(node);
  return true;
}

bool XMLParser::getNodeXMLString(XMLNodeHandle node, std::string& xml) const {
  if (!canRead("getNodeXMLString", node)) return false;
  const auto children = XmlTree::children(node);
  if (children.empty()) m_log.debug("Error in getNodeXMLString, current node is null");
  for (XMLNodeHandle child : children) {
    // Stops at the first child that qualifies: of a comment, b and c, only b is written. When all
    // children are comments the loop runs out, and the result is false with `xml` untouched.
    if (!XmlTree::isComment(child)) return getXMLStringOfNode(child, xml);
  }
  return false;
}

bool XMLParser::getNodeFirstChildString(XMLNodeHandle node, std::string& xml) const {
  if (!canRead("getNodeFirstChildString", node, ", node is null!")) return false;
  const auto children = XmlTree::children(node);
  if (children.empty()) {
    m_log.debug("Error in getNodeFirstChildString, curNode is null!");
    return false;
  }
  // The first child counts whatever its kind, so this may return a comment, which
  // `getNodeXMLString` would skip.
  return getXMLStringOfNode(children.front(), xml);
}

XMLParser::StringMap XMLParser::getMapFromNode(XMLNodeHandle node) const {
  if (m_isLoaded && !node) {
    m_log.debug("getMapFromNode ... node is null");
    return {};
  }
  if (!canRead("getMapFromNode", node)) return {};
  StringMap values;
  // `merge` inserts only names that are not there yet: children a=1, b=2, a=3 give a=1, b=2. A
  // child without a name adds nothing, because `getMapOfNode` returns an empty map for it.
  for (XMLNodeHandle child : XmlTree::children(node)) values.merge(getMapOfNode(child));
  return values;
}

XMLParser::StringMap XMLParser::getMapOfNode(XMLNodeHandle node) const {
  if (!canRead("getMapOfNode", node)) return {};
  const std::string name = XmlTree::name(node);
  if (name.empty()) return {};
  return {{name, XmlTree::text(node)}};
}

XMLParser::StringMap XMLParser::getAttrsMapOfNode(XMLNodeHandle node) const {
  if (!canRead("getAttrsMapOfNode", node)) return {};
  return XmlTree::attributes(node);
}

bool XMLParser::createNodeWithNameAndValue(const std::string& name, const std::string& value, XMLNodeHandle* node) {
  // Without a place to store the handle no element is created, since nobody could reach it.
  XMLNodeHandle element = node ? m_tree.createElement(name, value) : nullptr;
  if (!element) {
    m_log.debug("Error in createNodeWithNameAndValue, XML Not initialized.");
    return false;
  }
  *node = element;
  return true;
}

bool XMLParser::addChildToNode(const std::string& name, const std::string& value, XMLNodeHandle parent,
                               XMLNodeHandle* newNode) {
  // Tested before the element is created, so a null parent leaves no unattached element behind.
  if (!parent) {
    m_log.debug("Error in addChildToNode, node is null!");
    return false;
  }
  XMLNodeHandle element = nullptr;
  if (!createNodeWithNameAndValue(name, value, &element)) {
    m_log.debug("createNodeWithNameAndValue fails inside addChildToNode!");
    return false;
  }
  if (!XmlTree::append(parent, element)) return false;
  // Reported only once the element is attached, so `newNode` keeps its old value on failure.
  if (newNode) *newNode = element;
  return true;
}

bool XMLParser::addChildToNode(XMLNodeHandle newNode, XMLNodeHandle parent) {
  if (!newNode || !parent) {
    m_log.debug("Error in addChildToNode, newNode or node is null!");
    return false;
  }
  return XmlTree::append(parent, newNode);
}

bool XMLParser::addMapToNode(XMLNodeHandle parent, const StringMap& entries) {
  bool added = false;
  // A refused entry does not stop the loop. If the first of 3 fails and the others succeed, two
  // children are added and the result is true.
  for (const auto& [name, value] : entries) added = addChildToNode(name, value, parent);
  return added;
}

bool XMLParser::addAttributeToNode(XMLNodeHandle node, const std::string& name, const std::string& value) {
  if (!node) {
    m_log.debug("Error in addAttributeToNode, node is null!");
    return false;
  }
  return XmlTree::setAttribute(node, name, value);
}

bool XMLParser::deleteNode(XMLNodeHandle node) {
  if (node) {
    XmlTree::detach(node);
  } else {
    m_log.debug("Error in deleteNode, node is null!");
  }
  return true;
}

bool XMLParser::getXMLString(std::string& xml) const {
  if (!m_isLoaded) {
    m_log.debug("Error in getXMLString");
    return false;
  }
  xml = m_tree.serialise();
  return true;
}

bool XMLParser::writeXMLToFilePathInUTF8(const std::string& path, bool skipLinkCheck) const {
  if (path.empty() || !m_isLoaded) return false;
  if (!skipLinkCheck) {
    // A link at the path itself is deleted before the write, and a failed deletion ends the call.
    const int type = FileUtils::CheckFileType(path, true);
    if (type == FileUtils::kParentIsLink) return false;
    if (type == FileUtils::kPathIsLink && !FileUtils::DeleteFileAtPath(path)) return false;
  }
  // The closing line break goes only into the file; `getXMLString` returns the text without it.
  return os::writeFileAtomically(path, m_tree.serialise() + '\n');
}

}  // namespace TamselUtils
