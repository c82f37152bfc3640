#include "download/engine/RuskPreference.h"
#include "tests/support/RootTest.h"

namespace {

class RuskPreferenceTest : public RootTest {};

RuskInputStruct requestFor(const std::string& url, const std::string& name = "") {
  RuskInputStruct request;
  request.serverFullPath = url;
  request.targetFileName = name;
  return request;
}

// A size that validation data fixes is kept as it stands; the engine's own choice is clamped.
TEST_F(RuskPreferenceTest, ClampsTheSegmentSizeUnlessItIsFixed) {
  struct Case {
    std::uint64_t given;
    bool fixed;
    std::uint64_t kept;
  };
  for (const Case& c : {Case{1000, false, 65536}, Case{65536, false, 65536}, Case{2097152, false, 2097152},
                        Case{4194304, false, 4194304}, Case{10000000, false, 4194304}, Case{1000, true, 1000},
                        Case{10000000, true, 10000000}, Case{0, true, 65536}}) {
    RuskPreference preference;
    RuskPrefStruct prefs;
    prefs.segmentSize = c.given;
    prefs.segmentSizeFixed = c.fixed;
    preference.setPreference(prefs);
    EXPECT_EQ(preference.segmentSize, c.kept) << c.given << (c.fixed ? " fixed" : "");
  }
}

TEST_F(RuskPreferenceTest, KeepsTheThreadCountWithinItsAlgorithmsLimits) {
  struct Case {
    bool adaptive;
    std::uint64_t given;
    std::uint64_t kept;
  };
  for (const Case& c : {Case{false, 0, 12},
                        {false, 1, 1},
                        {false, 15, 15},
                        {false, 16, 12},
                        {true, 0, 40},
                        {true, 50, 50},
                        {true, 51, 40}}) {
    RuskPreference preference;
    RuskPrefStruct prefs;
    prefs.useAdaptiveAlgorithm = c.adaptive;
    prefs.maxThreads = c.given;
    preference.setPreference(prefs);
    EXPECT_EQ(preference.maxThreads, c.kept) << c.adaptive << " " << c.given;
  }
  // Out of range without the adaptive algorithm: the value set before stays.
  RuskPreference preference;
  RuskPrefStruct prefs;
  prefs.maxThreads = 7;
  preference.setPreference(prefs);
  prefs.maxThreads = 16;
  preference.setPreference(prefs);
  EXPECT_EQ(preference.maxThreads, 7u);
}

TEST_F(RuskPreferenceTest, SplitsTheUrlIntoHostPortPathAndNames) {
  struct Case {
    const char* url;
    const char* host;
    unsigned port;
    std::uint32_t https;
    const char* path;
    const char* name;
  };
  for (const Case& c : {
           Case{"https://host/dir/file.zip?x=1", "host", 443, 1, "dir/file.zip?x=1", "file.zip?x=1"},
           {"http://host:8080/a", "host", 8080, 0, "a", "a"},
           {"HTTPS://host/a", "host", 443, 1, "a", "a"},  // the scheme is not case-sensitive
           {"Https://host:8443/a/b", "host", 8443, 1, "a/b", "b"},
           {"host/a/b", "host", 80, 0, "a/b", "b"},
           {"http://[::1]:8080/a", "[::1]", 8080, 0, "a", "a"},
           {"http://[::1]/a", "[::1]", 80, 0, "a", "a"},
           {"http://host:65535/a", "host", 65535, 0, "a", "a"},
       }) {
    RuskPreference preference;
    const RuskInputStruct request = requestFor(c.url);
    ASSERT_TRUE(preference.init(&request)) << c.url;
    EXPECT_EQ(preference.serverHost, c.host) << c.url;
    EXPECT_EQ(preference.port, c.port) << c.url;
    EXPECT_EQ(preference.isHttps, c.https) << c.url;
    EXPECT_EQ(preference.serverPath, c.path) << c.url;
    EXPECT_EQ(preference.fileName, c.name) << c.url;
    EXPECT_EQ(preference.temporaryFileName, std::string(c.name) + ".sorreldownload") << c.url;
    EXPECT_EQ(preference.userAgent, "Starloom");
  }
}

TEST_F(RuskPreferenceTest, RefusesAUrlWhoseHostWouldNotBeReachedAsItReads) {
  for (const char* url :
       {"http://host:x/a", "http://10.0.0.1:81.good.test/a", "http://10.0.0.1:81@good.test/a",
        "http://user@good.test/a", "http://10.0.0.1%3A81%2F.good.test/a", "http://h?.good.test/a", "http://host:0/a",
        "http://host:65536/a", "http:///a", "http://[::1/a", "http://[fe80::1%25eth0]/a", "http://[::1]:81.good.test/a",
        "http://[::1].good.test/a", "http://good.test\\@evil.test/a", "http://good.test\t.evil.test/a",
        "http:good.test/a", "http://xn--gd-ieb.test\xc3\xa9/a"}) {
    RuskPreference preference;
    const RuskInputStruct request = requestFor(url);
    EXPECT_FALSE(preference.init(&request)) << url;
    EXPECT_FALSE(RuskPreference::parseServerUrl(url)) << url;
  }
}

TEST_F(RuskPreferenceTest, NeedsAUrlAndAFileName) {
  RuskPreference preference;
  auto request = requestFor("");
  EXPECT_FALSE(preference.init(&request));
  request = requestFor("https://host/dir/");
  EXPECT_FALSE(preference.init(&request));

  request = requestFor("https://host/dir/", "named.bin");
  request.targetFolderPath = "/tmp/x";
  request.serverFullPathForHeadCall = "http://other:81/head/path";
  request.userAgent = "Agent";
  ASSERT_TRUE(preference.init(&request));
  EXPECT_EQ(preference.fileName, "named.bin");
  EXPECT_EQ(preference.temporaryFileName, "named.bin.sorreldownload");
  EXPECT_EQ(preference.targetFolderPath, "/tmp/x/");
  EXPECT_EQ(preference.headCallPath, "head/path");
  EXPECT_EQ(preference.userAgent, "Agent");
}

TEST_F(RuskPreferenceTest, KeepsCredentialsThatAreNotGivenAgainAndCopiesTheUrlFlag) {
  RuskPreference preference;
  RuskPrefStruct prefs;
  prefs.proxyUserName = "user";
  prefs.proxyPassword = "secret";
  prefs.urlAlreadyEncoded = true;
  preference.setPreference(prefs);
  prefs.proxyPassword.clear();
  prefs.serverPassword = "other";
  preference.setPreference(prefs);
  EXPECT_EQ(preference.proxyUserName, "user");
  EXPECT_EQ(preference.proxyPassword, "secret");
  EXPECT_EQ(preference.serverPassword, "other");
  EXPECT_TRUE(preference.urlAlreadyEncoded);

  RuskInputStruct request = requestFor("http://host/f");
  request.prefs.urlAlreadyEncoded = true;
  RuskPreference fresh;
  ASSERT_TRUE(fresh.init(&request));
  EXPECT_TRUE(fresh.urlAlreadyEncoded);
}

TEST_F(RuskPreferenceTest, MergesOrReplacesTheCustomHeaders) {
  const auto headersOf = [](const RuskPreference& preference) {
    std::vector<std::pair<std::string, std::string>> out;
    if (const auto* list = preference.getCustomHTTPHeaders())
      for (const auto& header : *list) out.emplace_back(header.name, header.value);
    return out;
  };
  using Headers = std::vector<std::pair<std::string, std::string>>;
  for (const bool replace : {false, true}) {
    RuskPreference preference;
    RuskPrefStruct prefs;
    prefs.customHTTPHeaders = {{"A", "0"}, {"B", "2"}};
    preference.setPreference(prefs);
    prefs.customHTTPHeaders = {{"A", "1"}};
    prefs.replaceCustomHeaders = replace;
    preference.setPreference(prefs);
    const Headers expected = replace ? Headers{{"A", "1"}} : Headers{{"A", "1"}, {"B", "2"}};
    EXPECT_EQ(headersOf(preference), expected);
  }
  RuskPreference preference;
  EXPECT_EQ(preference.getCustomHTTPHeaders(), nullptr);
  RuskPrefStruct prefs;
  prefs.customHTTPHeaders = {{"A", "0"}};
  preference.setPreference(prefs);
  prefs.customHTTPHeaders.clear();
  preference.setPreference(prefs);  // merging nothing changes nothing
  EXPECT_EQ(headersOf(preference), (Headers{{"A", "0"}}));
  prefs.replaceCustomHeaders = true;
  preference.setPreference(prefs);  // replacing with nothing removes them all
  EXPECT_EQ(preference.getCustomHTTPHeaders(), nullptr);
}

}  // namespace
