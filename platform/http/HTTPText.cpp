#include "platform/http/HTTPText.h"

namespace TamselUtils::HTTPText {

std::string maskBearerToken(std::string_view url) {
  static constexpr std::string_view kName = "bearer_token=";
  std::string masked(url);
  for (size_t at = masked.find(kName); at != std::string::npos; at = masked.find(kName, at + 1)) {
    const size_t value = at + kName.size();
    const size_t end = masked.find_first_of("&#", value);
    masked.replace(value, (end == std::string::npos ? masked.size() : end) - value, "****");
  }
  return masked;
}

}  // namespace TamselUtils::HTTPText
