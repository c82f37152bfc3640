#pragma once

// What the two stand-in install-manager libraries share: the fixture beside them, which says what is installed and
// how they answer, and the record of the calls they were made.

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <vector>

namespace fixture {

/// A parsed XML text, or nothing for text that does not parse.
class Document {
public:
  explicit Document(const std::string& xml);
  /// "fixture.xml" beside this library; empty when there is none.
  static Document beside();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  explicit operator bool() const { return m_document != nullptr; }
  /// The elements that an XPath query selects, in document order.
  std::vector<xmlNodePtr> nodes(const std::string& query) const;
  /// The text of the first match.
  std::optional<std::string> text(const std::string& query) const;
  /// The status scripted for an entry point, as `<Status entry="NAME">CODE</Status>`.
  std::optional<int> scriptedStatus(const std::string& entry) const;

private:
  xmlDocPtr m_document = nullptr;
};

/// The text of a node's child element; "" when it has none.
std::string childText(xmlNodePtr node, const char* name);
/// A node with its subtree, as XML text.
std::string serialize(xmlNodePtr node);

/// The folder this library was loaded from, taken under the current root when a test with another root loaded it.
std::string ownFolder();
/// Appends "ENTRY<TAB>REQUEST" to "calls.txt" beside this library, the request on one line.
void recordCall(const std::string& entry, const std::string& request = "");

/// Copies `text` with its terminator into a buffer of `*size` bytes. Too small: writes the size needed into
/// `*size` and answers 138, as the real libraries do.
int copyOut(const std::string& text, char* buffer, int* size);

/// -1, 0 or 1 as dotted numeric versions compare.
int compareVersions(const std::string& a, const std::string& b);

}  // namespace fixture
