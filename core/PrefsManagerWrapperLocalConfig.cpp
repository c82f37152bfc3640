#include <algorithm>
#include <string_view>

#include "core/PrefsManagerWrapper.h"
#include "os/FileContents.h"
#include "os/XmlTree.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr std::string_view kSeparators = ":/";

/// The properties of one `namespace` element into `properties`; the first of two with one name stays.
void readNamespace(const XmlNode& element, std::map<std::string, PrefsManagerWrapper::Properties>& properties) {
  using os::XmlTree;
  const auto attributes = element.attributes();
  const auto name = attributes.find("name");
  auto children = XmlTree::children(element.handle());
  std::erase_if(children, XmlTree::isComment);
  if (name == attributes.end() || children.empty()) return;

  PrefsManagerWrapper::Properties& target = properties[name->second];
  for (const os::XmlTreeNode* child : children) {
    // The value is the child's first content as markup, so escapes stay as they are in the file.
    const auto contents = XmlTree::children(child);
    const auto content = std::ranges::find_if_not(contents, XmlTree::isComment);
    if (content == contents.end()) continue;
    const std::string value = XmlTree::xml(*content);
    if (value.empty()) continue;
    const auto childAttributes = XmlTree::attributes(child);
    const auto key = childAttributes.find("name");
    target.emplace(key == childAttributes.end() ? "" : key->second, value);
  }
}

}  // namespace

bool PrefsManagerWrapper::initLocalConfig() {
  std::string reply;
  getTESSELConfigXmlPath(reply);
  const XmlReader answer(reply);
  const std::string path = answer ? answer.text("//output") : "";
  if (path.empty()) return false;
  const XmlReader file = XmlReader::fromFile(path);
  if (!file) return false;

  std::map<std::string, Properties> properties;
  for (const XmlNode& element : file.nodes("//ZetConfig/config/namespace")) readNamespace(element, properties);

  std::map<std::string, std::string> redirections;
  const std::string links = "//ZetConfig/redirections/hostRedirections/link";
  const std::size_t count = file.nodes(links).size();
  for (std::size_t i = 1; i <= count; ++i) {
    const std::string link = links + "[" + std::to_string(i) + "]";
    const std::string from = file.text(link + "/from");
    if (from.empty()) continue;
    const std::string to = file.text(link + "/to");
    if (!to.empty()) redirections.emplace(from, to);
  }

  const auto text = os::readFile(path);
  const std::lock_guard lock(m_configMutex);
  if (m_localConfigXml.empty() && text) m_localConfigXml = *text;
  for (auto& [name, entries] : properties) m_namespaceProperties[name].merge(entries);
  m_hostRedirections.merge(redirections);
  return true;
}

std::string PrefsManagerWrapper::getNamespaceProperty(const std::string& namespaceName, const std::string& key,
                                                      const char* defaultValue) {
  const std::lock_guard lock(m_configMutex);
  if (const auto found = m_namespaceProperties.find(namespaceName); found != m_namespaceProperties.end()) {
    if (const auto value = found->second.find(key); value != found->second.end()) return value->second;
  }
  return defaultValue ? defaultValue : "";
}

std::string PrefsManagerWrapper::getLocalConfigXmlString() {
  const std::lock_guard lock(m_configMutex);
  return m_localConfigXml;
}

std::string PrefsManagerWrapper::getRedirectionUrl(const std::string& url) {
  if (url.empty()) return "";
  const std::size_t queryAt = url.find('?');
  const std::string base = url.substr(0, queryAt);
  const std::string query = queryAt == std::string::npos ? "" : url.substr(queryAt);

  const std::lock_guard lock(m_configMutex);
  if (const auto found = m_hostRedirections.find(base); found != m_hostRedirections.end()) {
    return found->second + query;
  }
  const std::string host = getHostNameWithPortFromURL(url);
  for (const std::string& key : {getProtocolFromURL(url) + host, host}) {
    if (const auto found = m_hostRedirections.find(key); found != m_hostRedirections.end()) {
      std::string redirected = url;
      StringUtils::Replace(redirected, key, found->second);
      return redirected;
    }
  }
  return url;
}

std::string PrefsManagerWrapper::getProtocolFromURL(const std::string& url) {
  if (url.empty()) return "";
  const std::size_t at = url.find_first_of(kSeparators);
  return at == std::string::npos ? "http://" : url.substr(0, at + 3);
}

std::string PrefsManagerWrapper::getHostNameWithPortFromURL(const std::string& url) {
  if (url.empty()) return "";
  std::string rest = url;
  if (const std::size_t at = url.find_first_of(kSeparators); at != std::string::npos) {
    rest = at + 3 < url.size() ? url.substr(at + 3) : "";
  }
  return rest.substr(0, rest.find('/'));
}
