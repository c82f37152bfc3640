#pragma once

#include <map>
#include <string>

namespace TamselUtils {

/// The product's locale for the user's languages.
class LocalizationUtils {
public:
  /// Sets `locale` to the product code of the first preferred language that has one, such as "fr_CA"; "en_US" when
  /// none has. The languages are the setting `languages`, or else those of the environment's locale. Always true.
  static bool GetOSLocale(std::string& locale);
};

}  // namespace TamselUtils

/// The product locale codes by language tag ("de", "de-de", "de_DE", "de_de", ...), matched exactly. Built once;
/// any thread may read it.
const std::map<std::string, std::string>& GetNorvuLanguageConversionTable();

/// Maps a language tag such as "en-US", "de-CH" or "zh-Hans-CN" to a product code, trying the tag, its first 7 and
/// 5 characters, their lower case and the bare language. `locale` is written only when it was mapped.
bool Convert1766ToNorvuLanguage(const std::string& tag, std::string& locale);
