#pragma once

#include <map>
#include <string>
#include <string_view>

namespace TamselUtils {

/// Pure functions of their arguments; any thread.
class URLUtils {
public:
  /// Appends each pair as "name=value", unencoded, after "?" for the first parameter of the URL and "&" after that,
  /// before any "#" fragment.
  static std::string addQueryParamsToUrl(const std::string& url, const std::multimap<std::string, std::string>& params);

  /// Reads "key=value" pairs from the query that begins 8 characters after `marker` (or after the ninth character
  /// with no marker) into `arguments`; the first value of a key wins, and "%20" becomes a blank. False when there is
  /// no such text.
  static bool parseURLArguments(const std::string& url, const std::string& marker,
                                std::map<std::string, std::string>& arguments);
};

/// Whether `url` is an http or https address with something after the scheme, in any letter case. Only these go to
/// the opener as web pages: any other scheme, or a path, would have it run whatever handles that.
bool isWebAddress(std::string_view url);

/// Splits "key=value" at the first "="; false, leaving both alone, for a text without one.
bool parseSingleArgument(const std::string& argument, std::string& key, std::string& value);

}  // namespace TamselUtils
