#pragma once

#include <map>
#include <string>

namespace TamselUtils {

/// A short list of component error codes: "PS:102,P:7", the newest first.
class ErrorUtils {
public:
  /// Puts "component:code" in front of `list`.
  static void AddComponentError(const std::string& component, int code, std::string& list);
  /// Leaves `errors` as it is: nothing reads the list back.
  static void ParseComponentError(const std::string& list, std::map<std::string, int>& errors);
};

}  // namespace TamselUtils
