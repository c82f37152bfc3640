#include "platform/files/PathText.h"

#include <vector>

#include "os/Root.h"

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

}  // namespace TamselUtils::files
