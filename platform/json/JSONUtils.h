#pragma once

#include <json/value.h>

#include <map>
#include <string>
#include <vector>

/// Reads values out of a parsed JSON document as text. Paths are member names joined by "."; names match without
/// regard to case. Nothing throws, and no state is kept: any thread may call it while nobody changes the document.
class JSONUtils {
public:
  /// Flags of jsonGetMap.
  static constexpr unsigned int kFlatten = 1;
  static constexpr unsigned int kPrefixKeysWithPath = 2;

  /// The separator of flattened arrays and objects.
  static constexpr const char* kSeparator = "{|}";

  /// The value at `path` ("" or "." for `root` itself); a shared null value when a step finds nothing or cannot
  /// enter a value that is not an object.
  static const Json::Value& getJsonValueFromPath(const Json::Value& root, const std::string& path);

  /// The value at `path` as text: null as "", an int in 32-bit range ("Out of Range" beyond), a uint, a real with
  /// three decimals, a string, "true" or "false". An array or an object is false without `flatten`; with it, its
  /// non-empty renderings are appended to `out`, joined by kSeparator, objects' members as name=text.
  static bool jsonGetValue(const Json::Value& root, std::string& out, const std::string& path, bool flatten);

  /// Stores each member of the object at `path` that renders, under its name (or path.name with
  /// kPrefixKeysWithPath). True when at least one was stored; `out` is not cleared.
  static bool jsonGetMap(const Json::Value& root, std::map<std::string, std::string>& out, const std::string& path,
                         unsigned int flags);

  /// Appends the non-empty rendering of each element of the array at `path`. True when at least one was added.
  static bool jsonGetArray(const Json::Value& root, std::vector<std::string>& out, const std::string& path,
                           bool flatten);
};
