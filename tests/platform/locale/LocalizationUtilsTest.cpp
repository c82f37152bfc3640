#include <cstdlib>
#include <set>

#include "platform/locale/LocalizationUtils.h"
#include "tests/support/RootTest.h"

namespace {

class LocalizationUtilsTest : public RootTest {
protected:
  LocalizationUtilsTest() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) unsetenv(variable);
  }

  /// GetOSLocale with these preferred languages and the environment's locale `current`.
  std::string localeFor(const std::string& languagesJson, const char* current = "C") {
    sandbox.setSettingJson("languages", languagesJson);
    setenv("LANG", current, 1);
    std::string locale;
    EXPECT_TRUE(TamselUtils::LocalizationUtils::GetOSLocale(locale));
    return locale;
  }
};

TEST_F(LocalizationUtilsTest, TheTableHasTheProductsKeysAndNoOthers) {
  const std::set<std::string> keys = {
      "cs",    "cs-cz", "cs_CZ", "cs_cz", "da",    "da-dk", "da_DK", "da_dk",   "de",    "de-de", "de_DE", "de_de",
      "el",    "el-gr", "el_GR", "el_gr", "en",    "en-us", "en_US", "en_us",   "en-gb", "en_GB", "en_gb", "es",
      "es-es", "es_ES", "es_es", "es-la", "es_LA", "es_la", "es-na", "es_NA",   "es_na", "es-mx", "es_MX", "es_mx",
      "fi",    "fi-fi", "fi_FI", "fi_fi", "fr",    "fr-fr", "fr_FR", "fr_fr",   "fr-ca", "fr_CA", "fr_ca", "hu",
      "hu-hu", "hu_HU", "hu_hu", "it",    "it-it", "it_IT", "it_it", "ja",      "ja-jp", "ja_JP", "ja_jp", "ko",
      "ko-kr", "ko_KR", "ko_kr", "nb",    "nb-no", "nb_NO", "nb_no", "nl",      "nl-nl", "nl_NL", "nl_nl", "pl",
      "pl-pl", "pl_PL", "pl_pl", "pt",    "pt-br", "pt_BR", "pt_br", "ro",      "ro-ro", "ro_RO", "ro_ro", "ru",
      "ru-ru", "ru_RU", "ru_ru", "sv",    "sv-se", "sv_SE", "sv_se", "tr",      "tr-tr", "tr_TR", "tr_tr", "uk",
      "uk-ua", "uk_UA", "uk_ua", "zh",    "zh-cn", "zh_CN", "zh_cn", "zh-Hans", "zh-hk", "zh_HK", "zh_hk", "zh-Hant",
      "zh-tw", "zh_TW", "zh_tw"};
  ASSERT_EQ(keys.size(), 111u);
  std::set<std::string> tableKeys;
  std::set<std::string> codes;
  for (const auto& [key, code] : GetNorvuLanguageConversionTable()) {
    tableKeys.insert(key);
    codes.insert(code);
  }
  EXPECT_EQ(tableKeys, keys);
  EXPECT_EQ(codes.size(), 28u);
  for (const auto& [key, code] : {std::pair{"en", "en_US"},
                                  {"es", "es_ES"},
                                  {"fr", "fr_FR"},
                                  {"pt", "pt_BR"},
                                  {"zh", "zh_CN"},
                                  {"zh-Hans", "zh_CN"},
                                  {"zh-Hant", "zh_TW"},
                                  {"en-gb", "en_GB"},
                                  {"es_LA", "es_LA"},
                                  {"nb_no", "nb_NO"}}) {
    EXPECT_EQ(GetNorvuLanguageConversionTable().at(key), code) << key;
  }
}

TEST_F(LocalizationUtilsTest, TagsAreShortenedLoweredAndCutToTheirLanguage) {
  for (const auto& [tag, code] : {
           std::pair<std::string, std::string>{"en-US", "en_US"},
           {"de-CH", "de_DE"},
           {"zh-Hans-CN", "zh_CN"},
           {"zh-Hant-TW", "zh_TW"},
           {"pt-PT", "pt_BR"},
           {"es-419", "es_ES"},
           {"es-LA", "es_LA"},
           {"zh-HK", "zh_TW"},
           {"zh_hk", "zh_TW"},
           {"FR_ca", "fr_CA"},
           {"en-GB-oxendict", "en_GB"},
           {"nb", "nb_NO"},
           {"EN", "en_US"},
       }) {
    std::string locale = "old";
    EXPECT_TRUE(Convert1766ToNorvuLanguage(tag, locale)) << tag;
    EXPECT_EQ(locale, code) << tag;
  }
  for (const std::string tag : {"xx", "xx-YY", "", "ar", "he-IL", "english"}) {
    std::string locale = "old";
    EXPECT_FALSE(Convert1766ToNorvuLanguage(tag, locale)) << tag;
    EXPECT_EQ(locale, "old");
  }
}

TEST_F(LocalizationUtilsTest, TheFirstPreferredLanguageWithACodeDecides) {
  EXPECT_EQ(localeFor(R"(["fr-CA", "en"])"), "fr_CA");
  EXPECT_EQ(localeFor(R"(["xx", "ja"])"), "ja_JP");
  EXPECT_EQ(localeFor(R"(["xx"])"), "en_US");
  EXPECT_EQ(localeFor(R"(["ar-SA", "he-IL", "de"])"), "de_DE");  // only the bare tags have rules of their own
}

TEST_F(LocalizationUtilsTest, ArabicAndHebrewHaveRulesOfTheirOwn) {
  for (const auto& [current, code] : {std::pair{"ar_MA.UTF-8", "fr_MA"},
                                      {"ar_dz", "fr_MA"},
                                      {"ar_TN", "fr_MA"},
                                      {"ar_SA.UTF-8", "en_AE"},
                                      {"C", "en_AE"}}) {
    EXPECT_EQ(localeFor(R"(["AR", "fr"])", current), code) << current;
  }
  EXPECT_EQ(localeFor(R"(["he", "fr"])"), "en_IL");
}

TEST_F(LocalizationUtilsTest, WithoutTheSettingTheEnvironmentsLocaleDecides) {
  EXPECT_EQ(localeFor("[]", "de_AT.UTF-8"), "de_DE");
  EXPECT_EQ(localeFor("[]", "C"), "en_US");
  setenv("LANGUAGE", "xx:pt_BR:en", 1);
  EXPECT_EQ(localeFor("[]", "fr_FR.UTF-8"), "pt_BR");
  setenv("LC_ALL", "POSIX", 1);  // no locale, so LANGUAGE does not count either
  EXPECT_EQ(localeFor("[]", "fr_FR.UTF-8"), "en_US");
}

}  // namespace
