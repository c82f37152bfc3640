#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "platform/json/JsonView.h"

namespace {

using testing::ElementsAre;

Json::Value parsed(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(parseJson(text, root)) << text;
  return root;
}

TEST(JsonViewTest, MembersAreFoundWhateverTheirCaseAndAbsentOnesReadAsNull) {
  const Json::Value root = parsed(R"({"userId": "u1", "Retry-After": 30, "jump": {"URL": "x"}, "list": [1, "two"]})");
  const JsonView view(root);
  EXPECT_EQ(view["UserID"].asString(), "u1");
  EXPECT_EQ(view["retry-after"].asInt(), 30);
  EXPECT_EQ(view["JUMP"]["url"].asString(), "x");
  EXPECT_EQ(view["list"][1].asString(), "two");
  EXPECT_EQ(view["list"][std::size_t{0}].asInt(), 1);
  EXPECT_TRUE(view.isMember("LIST"));
  EXPECT_TRUE(view.exactMember("userId").isString());
  EXPECT_TRUE(view.exactMember("userid").isNull());

  // Every step into something that is not there, or of the wrong kind, is null instead of an exception.
  for (const JsonView absent :
       {view["missing"], view["userId"]["x"], view["list"][2], view["list"][-1], view["list"][std::int64_t{1} << 32],
        view["list"]["x"], view["jump"][0], JsonView()["a"][3]}) {
    EXPECT_TRUE(absent.isNull());
    EXPECT_EQ(absent.size(), 0u);
    EXPECT_TRUE(absent.memberNames().empty());
    EXPECT_TRUE(absent.elements().empty());
  }
}

TEST(JsonViewTest, ConversionsNeverThrowAndFallBackOnTheWrongKind) {
  const Json::Value root = parsed(R"({"n": null, "t": true, "i": -7, "u": 4294967296, "r": 2.9, "neg": -0.5,
                                      "s": "12", "a": [1], "o": {"k": 1}, "big": 1e300})");
  const JsonView view(root);
  struct Case {
    const char* name;
    std::string text;
    int asInt;
    std::uint32_t asUInt;
    std::int64_t asInt64;
    bool asBool;
  };
  for (const auto& [name, text, asInt, asUInt, asInt64, asBool] : {
           Case{"n", "", 0, 0, 0, false},
           {"t", "true", 1, 1, 1, true},
           {"i", "-7", -7, 99, -7, true},
           {"u", "4294967296", 99, 99, 4294967296, true},
           {"r", "2.8999999999999999", 2, 2, 2, true},
           {"neg", "-0.5", 0, 0, 0, true},
           {"s", "12", 99, 99, 99, false},
           {"a", "fallback", 99, 99, 99, false},
           {"o", "fallback", 99, 99, 99, false},
           {"big", "1.0000000000000001e+300", 99, 99, 99, true},
           {"missing", "", 0, 0, 0, false},
       }) {
    SCOPED_TRACE(name);
    const JsonView member = view[name];
    EXPECT_EQ(member.asString("fallback"), text);
    EXPECT_EQ(member.asInt(99), asInt);
    EXPECT_EQ(member.asUInt(99), asUInt);
    EXPECT_EQ(member.asInt64(99), asInt64);
    EXPECT_EQ(member.asBool(false), asBool);
  }
  EXPECT_EQ(view["u"].asUInt64(), 4294967296u);
  EXPECT_EQ(view["r"].asDouble(), 2.9);
  EXPECT_EQ(view["s"].asDouble(-1), -1);
}

TEST(JsonViewTest, MemberNamesComeInCaseBlindOrder) {
  // As strcasecmp orders them: "_" lies between the upper and the lower case letters, so before "a" and "A".
  const Json::Value root = parsed(R"({"b": 1, "C": 2, "a": 3, "B2": 4, "_": 5})");
  EXPECT_THAT(JsonView(root).memberNames(), ElementsAre("_", "a", "b", "B2", "C"));
}

TEST(JsonViewTest, ParsingIsLenientButRefusesWhatIsNotOneValue) {
  EXPECT_EQ(parsed("// a comment\n{\"a\": /* inline */ 1}\n")["a"].asInt(), 1);
  EXPECT_EQ(parsed("\"just a string\"").asString(), "just a string");
  EXPECT_EQ(parsed(" 42 ").asInt(), 42);

  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& bad : {std::string(), std::string("{"), std::string("{} trailing"), std::string("{'a': 1}"),
                                 std::string("[1,]x"), deep}) {
    Json::Value root = "kept";
    EXPECT_FALSE(parseJson(bad, root)) << bad.substr(0, 20);
    EXPECT_EQ(root.asString(), "kept");
  }
}

TEST(JsonViewTest, NamesThatDifferOnlyInCaseAreOneMemberWithTheLastValue) {
  for (const auto& [text, name, value] : {
           std::tuple<std::string, std::string, int>{R"({"userId": 1, "UserID": 2})", "userId", 2},
           {R"({"UserID": 1, "userId": 2})", "UserID", 2},
           {R"({"a": {"X": 1, "x": 2, "y": 0}})", "", 0},
       }) {
    const Json::Value root = parsed(text);
    if (name.empty()) {
      EXPECT_THAT(JsonView(root)["a"].memberNames(), ElementsAre("X", "y")) << text;
      EXPECT_EQ(JsonView(root)["a"]["x"].asInt(), 2);
    } else {
      EXPECT_THAT(JsonView(root).memberNames(), ElementsAre(name)) << text;
      EXPECT_EQ(JsonView(root)["userid"].asInt(), value) << text;
    }
  }
}

TEST(JsonViewTest, SettingAMemberReplacesItsCaseVariant) {
  Json::Value object;
  EXPECT_TRUE(setJsonMember(object, "clientLanguage", "en_US"));
  EXPECT_TRUE(setJsonMember(object, "CLIENTLANGUAGE", "fr_FR"));
  EXPECT_TRUE(setJsonMember(object, "other", 1));
  EXPECT_EQ(toFastJson(object), "{\"clientLanguage\":\"fr_FR\",\"other\":1}\n");
  EXPECT_EQ(toCompactJson(Json::Value("Grüße")), "\"Grüße\"");

  Json::Value array(Json::arrayValue);
  EXPECT_FALSE(setJsonMember(array, "a", 1));
  EXPECT_EQ(toCompactJson(array), "[]");
  EXPECT_EQ(parsed(toStyledJson(object)), object);
}

}  // namespace
