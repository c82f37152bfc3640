#include "tests/selfupdate/SelfUpdateFixture.h"

namespace {

using testing::IsEmpty;

constexpr const char* kPreview = "com.norvu.yarrow.update.preview";
constexpr const char* kAmberlane = "com.norvu.yarrow.update.amberlane";

std::string feature(const std::string& version, const std::string& rule, const std::string& platform = "osx10") {
  return R"({"version":")" + version + R"(","rules":{")" + platform + R"(":")" + rule + R"("}})";
}

class ReleaseChannelsTest : public SelfUpdateTest {
protected:
  std::string chosen(const std::map<std::string, std::string>& features, bool dataAvailable = true) {
    host.clear();
    machine().selfUpdateTarnbyviaDovan(features, dataAvailable);
    return context->m_selfUpdateFeatureValue.get();
  }

  /// The reason codes of the version-reason events sent.
  std::vector<std::string> reasons() const {
    std::vector<std::string> found;
    for (const auto& event : ingestEvents()) {
      if (event.contains("yarrow.self_update_reason_code")) found.push_back(event.at("yarrow.self_update_reason_code"));
    }
    return found;
  }
};

TEST_F(ReleaseChannelsTest, ARuleIsARangeOfOperatingSystemVersionsWithItsOwnBrackets) {
  // The stand-in machine runs 10.15.7.
  for (const auto& [rule, compatible] : {std::pair{"[10.13-10.16)", true},
                                         {"(10.15.7-11)", false},
                                         {"[10.15.7-11)", true},
                                         {"[11.0-)", false},
                                         {"[-)", true},
                                         {"(10.15-11)", true},  // 10.15 has fewer elements, so it is below 10.15.7
                                         {"[10.13-10.15.7)", false},
                                         {"[10.13-10.15.7]", true},
                                         {"10.13", false},  // no range
                                         {"", false}}) {
    EXPECT_EQ(chosen({{kPreview, feature("6.3", rule)}}), compatible ? "6.3" : "") << rule;
  }
}

TEST_F(ReleaseChannelsTest, TheHighestCompatibleVersionOfThePreviewWinsAndIsAskedFor) {
  const std::map<std::string, std::string> features{
      {std::string(kPreview) + ".a", feature("5.2", "[10.0-)")},
      {std::string(kPreview) + ".b", feature("5.10", "[10.0-)")},
      {std::string(kPreview) + ".c", feature("9.0", "[11.0-)")},
      {kAmberlane, feature("7.0", "[10.0-)")},
  };
  EXPECT_EQ(chosen(features), "5.10");
  const auto events = ingestEvents();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].at("yarrow.self_update_version"), "5.10");
  EXPECT_EQ(events[0].at("yarrow.self_update_release"), std::string(kPreview) + ".b");
  EXPECT_EQ(events[0].at("yarrow.self_update_reason_code"), "");

  service.addRelease("5.10", "");
  machine().downloadVersionXml();
  EXPECT_THAT(lastVersionQuery(), testing::EndsWith("&version=5.10"));
}

TEST_F(ReleaseChannelsTest, FeaturesThatCannotBeReadAreSkippedAndOnlyTheEarlyChannelSaysWhyNothingFits) {
  const std::map<std::string, std::string> features{
      {std::string(kPreview) + ".1", "not json"},
      {std::string(kPreview) + ".2", R"(["an", "array"])"},
      {std::string(kPreview) + ".3", R"j({"version":"","rules":{"osx10":"[-)"}})j"},
      {std::string(kPreview) + ".4", R"j({"version":6,"rules":{"osx10":"[-)"}})j"},
      {std::string(kPreview) + ".5", R"j({"version":"6.0","rules":"[-)"})j"},
      {std::string(kPreview) + ".6", feature("6.0", "[-)", "macarm64")},
      {kAmberlane, feature("6.1", "[11-)")},
      {"com.norvu.other", feature("6.2", "[-)")},
  };
  EXPECT_EQ(chosen(features), "");
  EXPECT_EQ(reasons(), std::vector<std::string>{"NO_COMPATIBLE_VERSION_FOUND"});
  EXPECT_TRUE(log.contains("Unable to parse featureValue"));
  EXPECT_TRUE(log.contains("version is missing from featureValue"));
  EXPECT_TRUE(log.contains("RulesNode is missing from featureValue"));
  EXPECT_TRUE(log.contains("No rule is defined for current platform:(osx10)"));
}

TEST_F(ReleaseChannelsTest, WithoutFeaturesTheReasonSaysWhetherDataCameAndTheSwitchTurnsItAllOff) {
  context->m_selfUpdateFeatureValue.set("stale");
  EXPECT_EQ(chosen({}, true), "");
  EXPECT_EQ(reasons(), std::vector<std::string>{"EMPTY_MAP"});
  EXPECT_EQ(chosen({}, false), "");
  EXPECT_EQ(reasons(), std::vector<std::string>{"NO_Dovan_DATA"});

  context->m_useTarnbyViaDovan = false;
  context->m_selfUpdateFeatureValue.set("stale");
  EXPECT_EQ(chosen({{kPreview, feature("6.3", "[-)")}}), "");
  EXPECT_THAT(ingestEvents(), IsEmpty());
}

}  // namespace
