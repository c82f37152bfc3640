#include "services/NetworkPreferences.h"
#include "tests/support/XmlMatchers.h"

namespace {

std::string prefs(const std::string& children) {
  return "<response><preferences>" + children + "</preferences></response>";
}

TEST(NetworkPreferencesTest, AServerProxyWithCredentialsReadsAndWritesBack) {
  NetworkPreferences record;
  const std::string xml = prefs(
      "<proxytype>2</proxytype><proxyserver>proxy.local</proxyserver><proxyport>3128</proxyport>"
      "<passwordneeded>true</passwordneeded><proxyuser>u</proxyuser><proxypassword>p&amp;w</proxypassword>");
  record.parseNetworkPrefs(xml);
  EXPECT_EQ(record.m_proxyType, NetworkPreferences::SERVER_AND_PORT);
  EXPECT_TRUE(record.m_passwordNeeded);
  EXPECT_EQ(record.m_proxyPassword, "p&w");
  EXPECT_THAT(record.getNetworkPrefsString(), SameXml(xml));
}

TEST(NetworkPreferencesTest, TypeCodesAreMappedAndOddInputChangesLittle) {
  NetworkPreferences record;
  record.parseNetworkPrefs(
      prefs("<proxytype>2</proxytype><proxyserver>s</proxyserver><passwordneeded>TRUE</passwordneeded>"
            "<proxyuser>u</proxyuser>"));
  EXPECT_FALSE(record.m_passwordNeeded) << "only the exact word asks for a password";
  EXPECT_EQ(record.m_proxyUser, "");
  EXPECT_EQ(record.m_proxyPort, "") << "a missing element leaves its field";

  record.parseNetworkPrefs("not xml");
  EXPECT_EQ(record.m_proxyServer, "s");

  for (const auto& [code, type, written] : {std::tuple{"1", 1, "1"}, {"0", 2, "0"}, {"7", 2, "0"}}) {
    record.parseNetworkPrefs(prefs(std::string("<proxytype>") + code + "</proxytype>"));
    EXPECT_EQ(record.m_proxyType, type) << code;
    EXPECT_THAT(record.getNetworkPrefsString(), SameXml(prefs(std::string("<proxytype>") + written + "</proxytype>")));
  }
  record.m_proxyType = 9;
  EXPECT_THAT(record.getNetworkPrefsString(), SameXml(prefs("<proxytype/>")));
}

}  // namespace
