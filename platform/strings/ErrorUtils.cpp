#include "platform/strings/ErrorUtils.h"

namespace TamselUtils {

void ErrorUtils::AddComponentError(const std::string& component, int code, std::string& list) {
  std::string entry = component + ":" + std::to_string(code);
  if (!list.empty()) entry += "," + list;
  list = std::move(entry);
}

void ErrorUtils::ParseComponentError(const std::string& /*list*/, std::map<std::string, int>& /*errors*/) {}

}  // namespace TamselUtils
