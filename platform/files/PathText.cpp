#include "platform/files/PathText.h"

#include <algorithm>
#include <vector>

#include "os/Root.h"
#include "platform/strings/StringUtils.h"

namespace TamselUtils::files {

std::string standardizedPath(std::string_view path) {
  std::string expanded;
  if (path == "~" || path.starts_with("~/")) {
    expanded = os::homeFolder();
    path.remove_prefix(1);
  }
  expanded += path;
  if (expanded.empty()) return expanded;

  const bool absolute = expanded.starts_with('/');
  std::vector<std::string_view> kept;
  std::string_view rest = expanded;
  while (!rest.empty()) {
    const size_t end = rest.find('/');
    const std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (component.empty() || component == ".") continue;
    if (component == ".." && absolute) {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(component);
  }
  std::string standard = absolute ? "/" : "";
  for (const std::string_view component : kept) {
    if (!standard.empty() && !standard.ends_with('/')) standard += '/';
    standard += component;
  }
  return standard.empty() ? "." : standard;
}

std::string fileURL(const std::string& path) {
  std::string url = "file://";
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    std::string component = path.substr(start, slash - start);
    StringUtils::GetURLEncodedString(component);
    url += component;
    if (slash < path.size()) url += '/';
    start = slash + 1;
  }
  return url;
}

}  // namespace TamselUtils::files
