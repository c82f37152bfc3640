#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/HTTPConnector.h"
#include "platform/http/URLUtils.h"

namespace {

using TamselUtils::HTTPConnector;
using TamselUtils::URLUtils;
using testing::ElementsAre;
using testing::Pair;

TEST(URLUtilsTest, QueryParametersGoBeforeTheFragmentWithOneQuestionMark) {
  const std::multimap<std::string, std::string> ab{{"b", "2"}, {"a", "1"}, {"a", "0"}};
  const std::multimap<std::string, std::string> a{{"a", "1"}};
  struct Case {
    std::string url;
    const std::multimap<std::string, std::string>& params;
    std::string expected;
  };
  const std::multimap<std::string, std::string> none;
  for (const auto& [url, params, expected] : {
           Case{"https://h/p", ab, "https://h/p?a=1&a=0&b=2"},
           Case{"https://h/p?x=1#top", a, "https://h/p?x=1&a=1#top"},
           Case{"https://h/p#a#b", a, "https://h/p?a=1#a#b"},
           Case{"p?flag", a, "p?flag&a=1"},
           Case{"p?", a, "p?a=1"},
           Case{"p?x=1&", a, "p?x=1&a=1"},
           Case{"https://h/p?x=1#top", none, "https://h/p?x=1#top"},
       }) {
    EXPECT_EQ(URLUtils::addQueryParamsToUrl(url, params), expected) << url;
    EXPECT_EQ(HTTPConnector::AddQueryParamsToUrl(url, params), expected) << url;
  }
}

TEST(URLUtilsTest, FillingARequestSplitsHostPortAndPath) {
  struct Case {
    std::string url;
    std::string server;
    std::string path;
    int port;
  };
  for (const auto& [url, server, path, port] : {
           Case{"https://h:8443/a/b?c", "h", "a/b?c", 443},
           Case{"http://h:8080/a", "h", "a", 8080},
           Case{"http://h/a", "h", "a", 80},
           Case{"h/x", "h", "x", 80},
           Case{"https://h", "h", "", 443},
       }) {
    TamselUtils::HTTPRequest request;
    request.method = "KEPT";
    EXPECT_TRUE(HTTPConnector::FillHttpRequestFromUrl(url, request));
    EXPECT_EQ(request.server, server) << url;
    EXPECT_EQ(request.path, path) << url;
    EXPECT_EQ(request.port, port) << url;
    EXPECT_EQ(request.method, "KEPT");
  }
}

TEST(URLUtilsTest, ArgumentsAreReadAfterTheMarkerAndTheFirstValueWins) {
  std::map<std::string, std::string> arguments{{"kept", "yes"}};
  EXPECT_TRUE(URLUtils::parseURLArguments("https://h/p?a=1&b=x%20y&a=2&flag&c==d/", "", arguments));
  EXPECT_THAT(arguments, ElementsAre(Pair("a", "1"), Pair("b", "x y"), Pair("c", "=d"), Pair("kept", "yes")));

  std::map<std::string, std::string> marked;
  EXPECT_TRUE(URLUtils::parseURLArguments("app://x/tessel://open?id=7&", "tessel:/", marked));
  EXPECT_THAT(marked, ElementsAre(Pair("id", "7")));

  std::map<std::string, std::string> nothing;
  EXPECT_FALSE(URLUtils::parseURLArguments("https://h/p?", "", nothing));
  EXPECT_FALSE(URLUtils::parseURLArguments("a://b", "", nothing));
  EXPECT_FALSE(URLUtils::parseURLArguments("xx tessel", "tessel", nothing));
  EXPECT_TRUE(nothing.empty());
}

TEST(URLUtilsTest, ASingleArgumentSplitsAtItsFirstEqualsSign) {
  struct Case {
    std::string text;
    bool ok;
    std::string key;
    std::string value;
  };
  for (const auto& [text, ok, key, value] :
       {Case{"k=", true, "k", ""}, Case{"=v", true, "", "v"}, Case{"k=a=b", true, "k", "a=b"},
        Case{"k", false, "old", "old"}, Case{"", false, "old", "old"}}) {
    std::string readKey = "old";
    std::string readValue = "old";
    EXPECT_EQ(TamselUtils::parseSingleArgument(text, readKey, readValue), ok) << text;
    EXPECT_EQ(readKey, key);
    EXPECT_EQ(readValue, value);
  }
}

}  // namespace

TEST(URLUtilsTest, OnlyAnHttpOrHttpsAddressIsAWebAddress) {
  const std::string longPath = "https://help.test/" + std::string(64 * 1024, 'a');
  for (const auto& [url, web] : std::vector<std::pair<std::string, bool>>{
           {"http://help.test/a", true},
           {"HTTPS://help.test/a", true},
           {"hTtP://h", true},
           {"https://user:word@help.test/", true},
           {"https://help.test/?next=javascript:alert(1)", true},
           {longPath, true},
           {"https://", false},
           {"http://", false},
           {"https:", false},
           {"https:help.test", false},
           {"http:/help.test", false},
           {"http:\\\\help.test", false},
           {" https://help.test/", false},
           {std::string("\x01https://help.test/"), false},
           {"\nhttps://help.test/", false},
           {"javascript:alert('https://help.test/')", false},
           {"file:///etc/passwd#https://x", false},
           {"httpx://help.test", false},
           {"ttps://help.test", false},
           {"/usr/bin/xterm", false},
           {"-https://help.test", false},
           {"", false},
       }) {
    EXPECT_EQ(TamselUtils::isWebAddress(url), web) << url.substr(0, 60);
  }
}
