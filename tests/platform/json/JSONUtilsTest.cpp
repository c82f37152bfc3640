#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/json/JSONUtils.h"
#include "platform/json/JsonView.h"

namespace {

using testing::ElementsAre;
using testing::Pair;

Json::Value parsed(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(parseJson(text, root)) << text;
  return root;
}

/// The rendering of the value at `path`, or "(false)".
std::string rendering(const Json::Value& root, const std::string& path, bool flatten) {
  std::string out;
  return JSONUtils::jsonGetValue(root, out, path, flatten) ? out : "(false)";
}

TEST(JSONUtilsTest, PathsWalkObjectsOnly) {
  const Json::Value root = parsed(R"({"a": {"b": 7, "c": {"d": "deep"}}, "s": "text", "x": 1})");
  for (const auto& [path, text] : {
           std::pair<std::string, std::string>{"a.b", "7"},
           {"A.B", "7"},
           {"a..b", "7"},
           {".a.b", "7"},
           {"a.c.d", "deep"},
           {"x", "1"},
           {"X", "1"},
           {"s.b", ""},
           {"a.b.c", ""},
           {"a.missing", ""},
           {"missing.b", ""},
           {"x.", ""},
       }) {
    EXPECT_EQ(rendering(root, path, false), text) << path;
  }
  EXPECT_EQ(&JSONUtils::getJsonValueFromPath(root, ""), &root);
  EXPECT_EQ(&JSONUtils::getJsonValueFromPath(root, "."), &root);
  EXPECT_TRUE(JSONUtils::getJsonValueFromPath(root, "s.b").isNull());
  EXPECT_EQ(&JSONUtils::getJsonValueFromPath(root, "s.b"), &JSONUtils::getJsonValueFromPath(root, "x.y"));
}

TEST(JSONUtilsTest, ScalarsRenderByKind) {
  const Json::Value root = parsed(
      R"({"i": -42, "big": 4294967296, "u": 18446744073709551615, "r": 2.0, "neg": -0.5, "third": 0.0005,
          "t": true, "f": false, "s": "Grüße", "n": null, "arr": [1], "obj": {"k": 1}})");
  for (const auto& [path, text] : {
           std::pair<std::string, std::string>{"i", "-42"},
           {"big", "Out of Range"},
           {"u", "18446744073709551615"},
           {"r", "2.000"},
           {"neg", "-0.500"},
           {"third", "0.001"},
           {"t", "true"},
           {"f", "false"},
           {"s", "Grüße"},
           {"n", ""},
           {"arr", "(false)"},
           {"obj", "(false)"},
       }) {
    EXPECT_EQ(rendering(root, path, false), text) << path;
  }
  std::string untouched = "kept";
  EXPECT_FALSE(JSONUtils::jsonGetValue(root, untouched, "arr", false));
  EXPECT_EQ(untouched, "kept");
}

TEST(JSONUtilsTest, FlatteningJoinsWhatRendersAndHidesTheNesting) {
  EXPECT_EQ(rendering(parsed(R"([1, "", [2, 3], null])"), "", true), "1{|}2{|}3");
  EXPECT_EQ(rendering(parsed(R"({"b": 1, "a": null})"), "", true), "a{|}b=1");
  EXPECT_EQ(rendering(parsed(R"({"B": {"y": true, "X": [1, 2]}, "a": "v"})"), "", true), "a=v{|}B=X=1{|}2{|}y=true");
  EXPECT_EQ(rendering(parsed("[]"), "", true), "");

  std::string appended = "start";
  EXPECT_TRUE(JSONUtils::jsonGetValue(parsed("[1, 2]"), appended, "", true));
  EXPECT_EQ(appended, "start{|}1{|}2");
}

TEST(JSONUtilsTest, MapsTakeTheMembersThatRender) {
  const Json::Value root = parsed(R"({"p": {"x": 1, "y": [1, 2]}, "q": 5})");
  for (const auto& [path, flags, entries] : {
           std::tuple<std::string, unsigned, std::map<std::string, std::string>>{"p", 0, {{"x", "1"}}},
           {"p", 1, {{"x", "1"}, {"y", "1{|}2"}}},
           {"p", 3, {{"p.x", "1"}, {"p.y", "1{|}2"}}},
           {"P", 2, {{"P.x", "1"}}},
           {"", 2, {{".q", "5"}}},
       }) {
    std::map<std::string, std::string> out;
    EXPECT_TRUE(JSONUtils::jsonGetMap(root, out, path, flags));
    EXPECT_EQ(out, entries) << path << " " << flags;
  }

  std::map<std::string, std::string> out = {{"x", "old"}, {"kept", "1"}};
  EXPECT_TRUE(JSONUtils::jsonGetMap(root, out, "p", 0));
  EXPECT_THAT(out, ElementsAre(Pair("kept", "1"), Pair("x", "1")));
  EXPECT_FALSE(JSONUtils::jsonGetMap(root, out, "q", 1));
  EXPECT_FALSE(JSONUtils::jsonGetMap(parsed(R"({"a": [1]})"), out, "", 0));  // nothing renders without flatten
}

TEST(JSONUtilsTest, ArraysAppendTheElementsThatRender) {
  const Json::Value root = parsed(R"({"list": [1, "", "b", [2, 3], {"k": "v"}, null], "empty": [], "o": {"a": 1}})");
  std::vector<std::string> out = {"kept"};
  EXPECT_TRUE(JSONUtils::jsonGetArray(root, out, "LIST", false));
  EXPECT_THAT(out, ElementsAre("kept", "1", "b"));
  out.clear();
  EXPECT_TRUE(JSONUtils::jsonGetArray(root, out, "list", true));
  EXPECT_THAT(out, ElementsAre("1", "b", "2{|}3", "k=v"));

  for (const std::string path : {"empty", "o", "missing"}) {
    out = {"kept"};
    EXPECT_FALSE(JSONUtils::jsonGetArray(root, out, path, true)) << path;
    EXPECT_THAT(out, ElementsAre("kept"));
  }
}

}  // namespace
