#include "standins/programs/LibraryFixture.h"

#include <dlfcn.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fixture {

Document::Document(const std::string& xml)
    : m_document(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}

Document Document::beside() {
  std::ifstream file(ownFolder() + "/fixture.xml");
  std::stringstream text;
  text << file.rdbuf();
  return Document(text.str());
}

Document::~Document() {
  if (m_document) xmlFreeDoc(m_document);
}

std::vector<xmlNodePtr> Document::nodes(const std::string& query) const {
  std::vector<xmlNodePtr> found;
  if (!m_document) return found;
  xmlXPathContextPtr context = xmlXPathNewContext(m_document);
  xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(query.c_str()), context);
  if (result && result->nodesetval) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) found.push_back(result->nodesetval->nodeTab[i]);
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return found;
}

std::optional<std::string> Document::text(const std::string& query) const {
  const auto found = nodes(query);
  if (found.empty()) return std::nullopt;
  xmlChar* content = xmlNodeGetContent(found.front());
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

std::optional<int> Document::scriptedStatus(const std::string& entry) const {
  const auto status = text("/*/Status[@entry='" + entry + "']");
  if (!status) return std::nullopt;
  return std::atoi(status->c_str());
}

std::string childText(xmlNodePtr node, const char* name) {
  for (xmlNodePtr child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(child->name), name) != 0) {
      continue;
    }
    xmlChar* content = xmlNodeGetContent(child);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
  }
  return "";
}

std::string serialize(xmlNodePtr node) {
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, node->doc, node, 0, 0);
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                   static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return text;
}

namespace {

std::string rootNow() {
  const char* root = std::getenv("HEARTHCORE_ROOT");
  return root ? root : "";
}

// The root of the test that loaded this library, read as it is loaded. A plain buffer, which nothing destroys when
// the library is unloaded: a destructor would run after its last user let go of the library, unordered with a
// thread that loads it again at once.
std::array<char, 4096> g_rootAtLoad{};

std::string rootAtLoad() {
  return g_rootAtLoad.data();
}
[[gnu::constructor]] void readRootAtLoad() {
  const std::string root = rootNow();
  if (root.size() < g_rootAtLoad.size()) root.copy(g_rootAtLoad.data(), root.size());
}

}  // namespace

std::string ownFolder() {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&ownFolder), &info);
  const std::filesystem::path loaded = std::filesystem::path(info.dli_fname ? info.dli_fname : "").parent_path();
  // A process may keep a library loaded after the test that installed it has gone: it then reads the same place
  // under the root of the test that runs now, as a library installed in the system would.
  const std::filesystem::path below = loaded.lexically_relative(rootAtLoad());
  if (rootAtLoad().empty() || rootNow().empty() || below.empty() || *below.begin() == "..") return loaded;
  return std::filesystem::path(rootNow()) / below;
}

void recordCall(const std::string& entry, const std::string& request) {
  std::string line = request;
  line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
  std::ofstream(ownFolder() + "/calls.txt", std::ios::app) << entry << '\t' << line << '\n';
}

int copyOut(const std::string& text, char* buffer, int* size) {
  const int needed = static_cast<int>(text.size()) + 1;
  if (!buffer || !size || *size < needed) {
    if (size) *size = needed;
    return 138;
  }
  std::memcpy(buffer, text.c_str(), static_cast<std::size_t>(needed));
  return 0;
}

int compareVersions(const std::string& a, const std::string& b) {
  std::istringstream left(a);
  std::istringstream right(b);
  std::string x;
  std::string y;
  while (true) {
    const bool more = static_cast<bool>(std::getline(left, x, '.'));
    const bool moreRight = static_cast<bool>(std::getline(right, y, '.'));
    if (!more && !moreRight) return 0;
    const long l = more ? std::atol(x.c_str()) : -1;
    const long r = moreRight ? std::atol(y.c_str()) : -1;
    if (l != r) return l < r ? -1 : 1;
  }
}

}  // namespace fixture
