#include "os/HostNames.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace os {

bool neverResolves(std::string_view host) {
  std::string name(host);
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name.ends_with('.')) name.pop_back();
  return name == "invalid" || name.ends_with(".invalid");
}

}  // namespace os
