/*
 * Picks the product locale for the user's languages. GetOSLocale walks the preferred languages in
 * order and stops at the first that gives a code: bare Arabic and Hebrew by rules of their own,
 * the rest through Convert1766ToNorvuLanguage, which looks up shorter and shorter forms of the tag
 * in one shared table. The languages come from the settings or, when those name none, from the
 * environment.
 */
#include "platform/locale/LocalizationUtils.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "os/Immortal.h"
#include "os/Settings.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"

namespace {

struct ProductLocale {
  const char* code;
  bool isLanguageDefault;  // whether the bare language maps to it
};

// One row of each language is its default. The codes must be two letters, a separator and the
// region, since buildTable cuts them at fixed places. Portuguese has the single row pt_BR, so
// "pt-PT" ends there as well.
constexpr ProductLocale kProductLocales[] = {
    {"cs_CZ", true},  {"da_DK", true},  {"de_DE", true},  {"el_GR", true},  {"en_US", true}, {"en_GB", false},
    {"es_ES", true},  {"es_LA", false}, {"es_NA", false}, {"es_MX", false}, {"fi_FI", true}, {"fr_FR", true},
    {"fr_CA", false}, {"hu_HU", true},  {"it_IT", true},  {"ja_JP", true},  {"ko_KR", true}, {"nb_NO", true},
    {"nl_NL", true},  {"pl_PL", true},  {"pt_BR", true},  {"ro_RO", true},  {"ru_RU", true}, {"sv_SE", true},
    {"tr_TR", true},  {"uk_UA", true},  {"zh_CN", true},  {"zh_TW", false},
};

// Without the Hong Kong rows such a tag would fall back to the bare "zh", and so to zh_CN.
constexpr std::pair<const char*, const char*> kScriptAndRegionKeys[] = {
    {"zh-Hans", "zh_CN"}, {"zh-Hant", "zh_TW"}, {"zh-hk", "zh_TW"}, {"zh_HK", "zh_TW"}, {"zh_hk", "zh_TW"},
};

// Bare languages with rules of their own, outside the table.
constexpr const char* kArabic = "ar";
constexpr const char* kArabicFrenchLocales[] = {"ar_DZ", "ar_TN", "ar_MA"};
constexpr const char* kArabicFrench = "fr_MA";
constexpr const char* kArabicEnglish = "en_AE";
constexpr const char* kHebrew = "he";
constexpr const char* kHebrewEnglish = "en_IL";
constexpr const char* kFallback = "en_US";

std::map<std::string, std::string> buildTable() {
  std::map<std::string, std::string> table;
  for (const auto& [code, isLanguageDefault] : kProductLocales) {
    const std::string name = code;
    const std::string language = name.substr(0, 2);
    const std::string region = StringUtils::ToLower(name.substr(3));
    // emplace keeps an entry that exists, so the first row to claim a key wins. The row fr_CA adds
    // "fr-ca", "fr_CA" and "fr_ca", but not "fr", which belongs to fr_FR.
    if (isLanguageDefault) table.emplace(language, name);
    table.emplace(language + "-" + region, name);
    table.emplace(name, name);
    table.emplace(language + "_" + region, name);
  }
  for (const auto& [key, code] : kScriptAndRegionKeys) table.emplace(key, code);
  return table;
}

/// The environment's locale without its codeset and modifier, as in "ar_MA"; "" for none and for "C" or "POSIX".
std::string environmentLocale() {
  // The first variable that is set and not empty decides, even when it says "C"; the later ones
  // are then not asked.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = ::secure_getenv(variable);
    if (!value || !*value) continue;
    std::string locale = value;
    locale = locale.substr(0, locale.find_first_of(".@"));
    return locale == "C" || locale == "POSIX" ? "" : locale;
  }
  return "";
}

/// The user's languages in their order of preference, as tags such as "fr-CA".
std::vector<std::string> preferredLanguages() {
  std::vector<std::string> languages = os::settings()->languages;
  if (!languages.empty()) return languages;

  const std::string locale = environmentLocale();
  if (locale.empty()) return {};
  // LANGUAGE is a list by priority, and counts only beside a real locale.
  if (const char* list = ::secure_getenv("LANGUAGE"); list && *list) {
    std::vector<std::string> entries;
    StringUtils::SplitStrings(entries, list, ":");
    std::erase(entries, "");
    languages = entries;
  }
  // The locale itself comes last: LANGUAGE "fr_CA:en" with LANG "de_DE.UTF-8" gives fr-CA, en,
  // de-DE.
  languages.push_back(locale);
  // The script keys are spelled with a hyphen. "zh_Hant_TW" has to become "zh-Hant-TW" to reach
  // "zh-Hant" and zh_TW; with underscores it would end at "zh" and zh_CN.
  for (std::string& language : languages) std::replace(language.begin(), language.end(), '_', '-');
  return languages;
}

}  // namespace

const std::map<std::string, std::string>& GetNorvuLanguageConversionTable() {
  static os::Immortal<const std::map<std::string, std::string>> table(buildTable());
  return *table;
}

bool Convert1766ToNorvuLanguage(const std::string& tag, std::string& locale) {
  const auto& table = GetNorvuLanguageConversionTable();
  const auto found = [&](const std::string& key) {
    const auto entry = table.find(key);
    if (entry == table.end()) return false;
    locale = entry->second;
    return true;
  };

  std::string copy = tag;
  if (found(copy)) return true;
  // The cut is kept in `copy` for the steps that follow. 7 characters hold a language and a
  // script, as in "zh-Hans", and 5 a language and a region.
  if (copy.size() > 7 && found(copy = copy.substr(0, 7))) return true;
  if (copy.size() > 5 && found(copy = copy.substr(0, 5))) return true;
  const std::string lowered = StringUtils::ToLower(copy);
  if (found(lowered)) return true;
  // The last resort is the bare language: "de-CH" is not in the table as "de-ch", so "de" gives
  // de_DE.
  std::size_t end = lowered.find('-');
  if (end == std::string::npos) end = lowered.find('_');
  return end != std::string::npos && found(lowered.substr(0, end));
}

namespace TamselUtils {

bool LocalizationUtils::GetOSLocale(std::string& locale) {
  for (const std::string& language : preferredLanguages()) {
    // This matches the bare tag; the region is read from the environment, where it still has its
    // underscore. "ar" with LC_ALL "ar_TN.UTF-8" gives fr_MA, and with "ar_EG" or no locale en_AE.
    if (equalIgnoringCase(language, kArabic)) {
      const std::string current = environmentLocale();
      const bool french =
          std::ranges::any_of(kArabicFrenchLocales, [&](const char* l) { return equalIgnoringCase(current, l); });
      locale = french ? kArabicFrench : kArabicEnglish;
      break;
    }
    if (equalIgnoringCase(language, kHebrew)) {
      locale = kHebrewEnglish;
      break;
    }
    if (Convert1766ToNorvuLanguage(language, locale)) break;
  }
  if (locale.empty()) locale = kFallback;
  return true;
}

}  // namespace TamselUtils
