/*
 * Wraps libxml2's tree so that callers hold bare node handles and free nothing themselves. A
 * handle is the xmlNode pointer under another type. A store owns the parsed document and a second
 * one for nodes that were created or detached, and each document's `_private` leads from a node
 * back to its store. Moving a node between trees changes its document, so the trees that may hold
 * handles into the old store first become owners of the new one as well. Text set on nodes passes
 * through legalText(), and an ErrorTrap catches libxml2's errors during parsing and queries.
 */
#include "os/XmlTree.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <utf8proc.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "os/Owned.h"

namespace os {
namespace {

// Without a dictionary, nodes own their names and can move between documents.
constexpr int kParseOptions = XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NODICT;

using Document = Owned<xmlDoc, xmlFreeDoc>;

xmlNode* native(const XmlTreeNode* node) {
  return reinterpret_cast<xmlNode*>(const_cast<XmlTreeNode*>(node));
}

XmlTreeNode* opaque(xmlNode* node) {
  return reinterpret_cast<XmlTreeNode*>(node);
}

// The pointer lasts as long as the string. A temporary lives to the end of the full expression,
// which is enough for calls such as chars(legalText(text)) used as an argument. libxml2 reads up
// to the first zero byte.
const xmlChar* chars(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

std::string toString(const xmlChar* text) {
  return text ? reinterpret_cast<const char*>(text) : "";
}

/// Collects libxml2's first complaint on this thread, which it would otherwise print.
class ErrorTrap {
public:
  explicit ErrorTrap(std::string& message) {
    xmlSetStructuredErrorFunc(&message, [](void* target, xmlError* error) {
      auto& first = *static_cast<std::string*>(target);
      // Warnings are dropped, and so is each error after the first. Text written by refuseEntity()
      // counts as the first, so later reports do not replace it.
      if (!first.empty() || error->level < XML_ERR_ERROR) return;
      first = error->message ? error->message : "error " + std::to_string(error->code);
      if (first.ends_with('\n')) first.pop_back();
    });
  }
  ~ErrorTrap() { xmlSetStructuredErrorFunc(m_outerContext, m_outerHandler); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
  // The member initialisers run before the constructor's body installs the new handler, so these
  // hold the previous one and traps can nest.
  void* m_outerContext = xmlStructuredErrorContext;
  xmlStructuredErrorFunc m_outerHandler = xmlStructuredError;
};

// Replaces the parser's SAX handler for entity declarations. `_private` points to the error string
// of parse(), which fails once that string is not empty; clearing wellFormed keeps libxml2 from
// handing out a tree.
void refuseEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  *static_cast<std::string*>(parser->_private) = "entity declarations are not allowed";
  parser->wellFormed = 0;
  xmlStopParser(parser);
}

/// Takes elements out of their default namespace. The declarations stay, so the text is written as it was read.
void leaveDefaultNamespace(xmlNode* element) {
  for (; element; element = xmlNextElementSibling(element)) {
    // In XPath 1.0 a name without a prefix means "no namespace", so `a` would not match `<a
    // xmlns="u">` while the element still pointed to it. Prefixed elements keep theirs.
    if (element->ns && !element->ns->prefix) element->ns = nullptr;
    leaveDefaultNamespace(xmlFirstElementChild(element));
  }
}

/// xmlAddChild, except that it never merges (and frees) a text node.
void link(xmlNode* parent, xmlNode* node) {
  // Must come before parent->last is read: a node that already is the last child would otherwise
  // become its own neighbour. It also clears the node's `next`.
  xmlUnlinkNode(node);
  xmlSetTreeDoc(node, parent->doc);
  if (node->type == XML_TEXT_NODE) {
    node->parent = parent;
    node->prev = parent->last;
    (parent->last ? parent->last->next : parent->children) = node;
    parent->last = node;
    return;
  }
  xmlAddChild(parent, node);
  // The element may use prefixes declared on ancestors that it has just left; this declares them
  // again where they are needed.
  if (node->type == XML_ELEMENT_NODE) xmlReconciliateNs(parent->doc, node);
}

void appendText(xmlNode* parent, std::string_view text) {
  // An empty text node would stop the indentation.
  if (!text.empty()) link(parent, xmlNewDocText(parent->doc, chars(XmlTree::legalText(text))));
}

std::string dump(xmlNode* node, bool indent) {
  const Owned<xmlOutputBuffer, xmlOutputBufferClose> buffer(xmlAllocOutputBuffer(nullptr));
  xmlNodeDumpOutput(buffer.get(), node->doc, node, 0, indent ? 1 : 0, "UTF-8");
  return toString(xmlOutputBufferGetContent(buffer.get()));
}

}  // namespace

/// Every node lies in one of the two documents, so freeing those frees all.
struct XmlTree::Store : std::enable_shared_from_this<Store> {
  // Follows a node to its present store, because link() updates node->doc and adopt() marks both
  // documents.
  static Store& of(const xmlNode* node) { return *static_cast<Store*>(node->doc->_private); }

  Document adopt(Document adopted) {
    adopted->_private = this;
    // Only a document that says UTF-8 has its attribute values written without character references.
    xmlFree(const_cast<xmlChar*>(adopted->encoding));
    adopted->encoding = xmlStrdup(BAD_CAST "UTF-8");
    return adopted;
  }

  /// A place for one node that is not part of the document.
  xmlNode* newShelf() {
    if (!loose) {
      loose = adopt(Document(xmlNewDoc(nullptr)));
      xmlDocSetRootElement(loose.get(), xmlNewDocNode(loose.get(), nullptr, BAD_CAST "loose", nullptr));
    }
    // A shelf of its own for each node, so that unrelated loose nodes never become siblings.
    return xmlNewChild(xmlDocGetRootElement(loose.get()), nullptr, BAD_CAST "shelf", nullptr);
  }

  /// Makes the trees that may hold handles into `source` keep this store alive too.
  void inheritHolders(const Store& source) {
    const auto self = shared_from_this();
    for (const auto& weak : source.holders) {
      const auto holder = weak.lock();
      // Skips trees that are gone or already own this store. The others are recorded here too, so
      // that a further move passes them on: after moves from A to B and from B to C, a tree with
      // handles into A owns all three stores.
      if (!holder || std::ranges::count(*holder, self) > 0) continue;
      holder->push_back(self);
      holders.push_back(holder);
    }
  }

  Document document;
  Document loose;
  // Made by the first query. Members are destroyed in reverse order, so this goes before the
  // document it points to.
  Owned<xmlXPathContext, xmlXPathFreeContext> xpath;
  // Weak, because the trees' lists own the stores: shared pointers back would form a cycle that is
  // never freed.
  std::vector<std::weak_ptr<Stores>> holders;
};

XmlTree::XmlTree() : m_stores(std::make_shared<Stores>(1, std::make_shared<Store>())) {
  static std::once_flag initialised;
  std::call_once(initialised, xmlInitParser);
  store().holders.push_back(m_stores);
}

XmlTree::~XmlTree() = default;

bool XmlTree::parse(std::string_view bytes, Source source, std::string& error) {
  // xmlCtxtReadMemory takes the length as an int, hence the upper limit.
  if (bytes.empty() || bytes.size() > INT_MAX) {
    error = bytes.empty() ? "the document is empty" : "the document is too large";
    return false;
  }
  // `error` must be empty on entry, since any text in it after parsing counts as a failure.
  const ErrorTrap trap(error);
  const Owned<xmlParserCtxt, xmlFreeParserCtxt> parser(xmlNewParserCtxt());
  parser->_private = &error;
  parser->sax->entityDecl = refuseEntity;

  // Only text that is legal UTF-8 throughout overrules its declaration. A string that says
  // ISO-8859-1 but holds UTF-8 is read as UTF-8; one with other bytes is still decoded as
  // declared.
  const bool ignoreDeclaration = source == Source::Text && bytes.starts_with("<?xml") && legalText(bytes) == bytes;
  Document document(xmlCtxtReadMemory(parser.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      kParseOptions | (ignoreDeclaration ? XML_PARSE_IGNORE_ENC : 0)));
  // A tree that came with an error, such as an undeclared prefix, is not loaded either.
  if (!document || !xmlDocGetRootElement(document.get()) || !error.empty()) {
    if (error.empty()) error = "the document has no root element";
    return false;
  }

  leaveDefaultNamespace(xmlDocGetRootElement(document.get()));
  // Reached only after the checks above, so a failed parse leaves the store as it was.
  store().document = store().adopt(std::move(document));
  return true;
}

XmlTreeNode* XmlTree::root() const {
  return opaque(xmlDocGetRootElement(store().document.get()));
}

std::optional<std::vector<XmlTreeNode*>> XmlTree::query(const std::string& path, std::string& error,
                                                        XmlTreeNode* context) const {
  Store& own = store();
  if (!own.xpath) own.xpath.reset(xmlXPathNewContext(own.document.get()));
  xmlNode* start = context ? native(context) : reinterpret_cast<xmlNode*>(own.document.get());

  const ErrorTrap trap(error);
  const Owned<xmlXPathObject, xmlXPathFreeObject> result(xmlXPathNodeEval(start, chars(path), own.xpath.get()));
  // Refuses expressions with another kind of result, such as count(//a), which yields a number. A
  // path that matches nothing gives an empty list, not nullopt.
  if (!result || result->type != XPATH_NODESET) {
    if (error.empty()) error = "not a location path";
    return std::nullopt;
  }
  std::vector<XmlTreeNode*> nodes;
  for (int i = 0; i < xmlXPathNodeSetGetLength(result->nodesetval); ++i) {
    xmlNode* node = result->nodesetval->nodeTab[i];
    if (node->type != XML_NAMESPACE_DECL) nodes.push_back(opaque(node));  // those die with the result
  }
  return nodes;
}

std::string XmlTree::serialise() const {
  std::string text;
  // Goes through the document's children and not just its root, so that comments and processing
  // instructions beside the root are written too, with a line break between them.
  for (xmlNode* node = store().document ? store().document->children : nullptr; node; node = node->next) {
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text += dump(node, true);
  }
  return text;
}

XmlTreeNode* XmlTree::createElement(const std::string& name, std::string_view text) {
  if (!isName(name)) return nullptr;
  // The text is not passed as content here: xmlNewChild would take an "&" in it for the start of
  // an entity reference, while appendText() stores it literally.
  xmlNode* element = xmlNewChild(store().newShelf(), nullptr, chars(name), nullptr);
  appendText(element, text);
  return opaque(element);
}

bool XmlTree::append(XmlTreeNode* parent, XmlTreeNode* node) {
  const xmlElementType type = native(node)->type;
  if (!isElement(parent) || type == XML_ATTRIBUTE_NODE || type == XML_DOCUMENT_NODE) return false;
  // Starts at the parent itself, so a node can go neither into itself nor into its own subtree,
  // which would close a cycle.
  for (const xmlNode* above = native(parent); above; above = above->parent) {
    if (above == native(node)) return false;
  }
  // link() changes node->doc, so the old store must be looked up, and its holders passed on,
  // before the move.
  Store& from = Store::of(native(node));
  Store& to = Store::of(native(parent));
  if (&from != &to) to.inheritHolders(from);
  link(native(parent), native(node));
  return true;
}

void XmlTree::detach(XmlTreeNode* node) {
  // The node stays in the same store, so no holders change. The root element's parent is the
  // document, so it can be detached as well; root() is then null.
  if (native(node)->parent) link(Store::of(native(node)).newShelf(), native(node));
}

void XmlTree::setText(XmlTreeNode* node, std::string_view text) {
  xmlNode* target = native(node);
  // The old children move to shelves, because xmlNodeSetContent would free them and leave their
  // handles dangling.
  if (target->type == XML_ELEMENT_NODE || target->type == XML_ATTRIBUTE_NODE) {
    while (target->children) detach(opaque(target->children));
    appendText(target, text);
  } else {
    xmlNodeSetContent(target, chars(legalText(text)));
  }
}

bool XmlTree::setAttribute(XmlTreeNode* element, const std::string& name, std::string_view value) {
  return isElement(element) && isName(name) && xmlSetProp(native(element), chars(name), chars(legalText(value)));
}

bool XmlTree::isElement(const XmlTreeNode* node) {
  return native(node)->type == XML_ELEMENT_NODE;
}

bool XmlTree::isComment(const XmlTreeNode* node) {
  return native(node)->type == XML_COMMENT_NODE;
}

std::string XmlTree::name(const XmlTreeNode* node) {
  const xmlNode* named = native(node);
  if (named->type != XML_ELEMENT_NODE && named->type != XML_ATTRIBUTE_NODE) return "";
  const std::string prefix = named->ns && named->ns->prefix ? toString(named->ns->prefix) + ':' : "";
  return prefix + toString(named->name);
}

std::string XmlTree::text(const XmlTreeNode* node) {
  // libxml2 returns a copy that the caller must free. xmlFree is a variable holding a function
  // pointer, so it is passed as a deleter at run time.
  const std::unique_ptr<xmlChar, xmlFreeFunc> content(xmlNodeGetContent(native(node)), xmlFree);
  return toString(content.get());
}

std::string XmlTree::xml(const XmlTreeNode* node) {
  return dump(native(node), false);
}

std::vector<XmlTreeNode*> XmlTree::children(const XmlTreeNode* node) {
  std::vector<XmlTreeNode*> nodes;
  if (!isElement(node)) return nodes;
  for (xmlNode* child = native(node)->children; child; child = child->next) nodes.push_back(opaque(child));
  return nodes;
}

std::map<std::string, std::string> XmlTree::attributes(const XmlTreeNode* node) {
  std::map<std::string, std::string> values;
  if (!isElement(node)) return values;
  for (xmlAttr* attribute = native(node)->properties; attribute; attribute = attribute->next) {
    // xmlAttr starts with the same fields as xmlNode, so name() and text() work on it. Namespace
    // declarations are kept in another list and do not appear here.
    const XmlTreeNode* handle = opaque(reinterpret_cast<xmlNode*>(attribute));
    values.emplace(name(handle), text(handle));
  }
  return values;
}

bool XmlTree::isName(const std::string& name) {
  // The comparison also catches a zero byte, at which xmlValidateQName would stop reading and
  // accept the part before it.
  return legalText(name) == name && xmlValidateQName(chars(name), 0) == 0;
}

std::string XmlTree::legalText(std::string_view text) {
  std::string legal;
  legal.reserve(text.size());
  while (!text.empty()) {
    utf8proc_int32_t character = 0;
    const auto length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), std::ssize(text), &character);
    // A decoding error gives a negative length; taking at least one byte keeps the loop moving.
    // "a", 0xFF, "b" becomes "a", U+FFFD, "b". U+0001 decodes but fails IS_CHAR, so it is replaced
    // too.
    const std::string_view bytes = text.substr(0, static_cast<size_t>(std::max<utf8proc_ssize_t>(length, 1)));
    legal += length > 0 && IS_CHAR(character) ? bytes : "\uFFFD";
    text.remove_prefix(bytes.size());
  }
  return legal;
}

}  // namespace os
