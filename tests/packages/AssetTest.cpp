#include "download/packages/ActionFactory.h"
#include "download/packages/AssetFactory.h"
#include "download/packages/BinaryAsset.h"
#include "download/packages/ExtractAction.h"
#include "tests/packages/PackageTest.h"

namespace packagetest {
namespace {

std::string element(const std::string& body) {
  return "<asset>" + body + "</asset>";
}
const std::string kRequired =
    "<validation_data>https://v.example/validation.xml</validation_data><sequence_no>3</sequence_no>"
    "<asset_size>10</asset_size>";

class AssetTest : public RootTest {};

TEST_F(AssetTest, TheFactoryMakesTheAssetThatTheElementNames) {
  const std::pair<std::string, int> types[] = {{"BINARY", ASSET_BINARY}, {"ZIP", ASSET_ZIP}, {"DMG", ASSET_DMG}};
  for (const auto& [name, type] : types) {
    auto asset = AssetFactory().create(
        element("<asset_type>" + name + "</asset_type><asset_rel_path>/a.bin</asset_rel_path>" + kRequired),
        "http://cdn.example");
    ASSERT_TRUE(asset) << name;
    EXPECT_EQ(asset->getAssetType(), type);
    EXPECT_EQ(asset->getAssetPath(), "http://cdn.example/a.bin");
    EXPECT_EQ(asset->getValidationDataPath(), "https://v.example/validation.xml");
    EXPECT_EQ(asset->getSequenceNumber(), 3u);
  }
  const std::string refused[] = {
      element("<asset_type>zip</asset_type><asset_rel_path>/a</asset_rel_path>" + kRequired),
      element("<asset_type>ZIP</asset_type>" + kRequired),
      element("<asset_rel_path>/a</asset_rel_path>" + kRequired),
      element("<asset_type>ZIP</asset_type><asset_rel_path>/a</asset_rel_path><validation_data>v</validation_data>"
              "<sequence_no>abc</sequence_no><asset_size>10</asset_size>"),
      element("<asset_type>ZIP</asset_type><asset_rel_path>/a</asset_rel_path><validation_data>v</validation_data>"
              "<sequence_no>1</sequence_no><asset_size>0</asset_size>"),
      element("<asset_type>ZIP</asset_type><asset_rel_path>/a</asset_rel_path>" + kRequired +
              "<actions><action><name>Extract</name><sequence_no>1</sequence_no></action></actions>"),
      "<asset>",
  };
  for (const std::string& xml : refused) EXPECT_FALSE(AssetFactory().create(xml, "")) << xml;

  auto big = AssetFactory().create(
      element("<asset_type>ZIP</asset_type><asset_rel_path>a</asset_rel_path><validation_data>v</validation_data>"
              "<sequence_no>7abc</sequence_no><asset_size>5000000000</asset_size>"),
      "");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->getSequenceNumber(), 7u);
  EXPECT_EQ(big->getAssetSize(), 5000000000);
}

TEST_F(AssetTest, AnAbsoluteAssetURLIsFetchedOverHttpsFromTheSecureHost) {
  sandbox.setSetting("productionContentHost", "content.example");
  sandbox.setSetting("secureProductionContentHost", "secure.example");
  const std::pair<std::string, std::string> cases[] = {
      {"http://any.example/http/a.zip", "https://any.example/http/a.zip"},
      {"http://any.example/a.zip?from=https", "https://any.example/a.zip?from=https"},
      {"https://any.example/a.zip", "https://any.example/a.zip"},
      {"http://content.example/a.zip", "https://secure.example/a.zip"},
      {"https://content.example:8443/a.zip", "https://secure.example:8443/a.zip"},
      {"http://content.example.other/a.zip", "https://content.example.other/a.zip"},
  };
  for (const auto& [given, fetched] : cases) {
    auto asset = AssetFactory().create(
        element("<asset_type>ZIP</asset_type><asset_path>" + given + "</asset_path>" + kRequired), "");
    ASSERT_TRUE(asset) << given;
    EXPECT_EQ(asset->getAssetPath(), fetched);
  }
  // The relative form wins, as it stands.
  auto both = AssetFactory().create(element("<asset_type>ZIP</asset_type><asset_rel_path>/r.zip</asset_rel_path>"
                                            "<asset_path>http://content.example/a.zip</asset_path>" +
                                            kRequired),
                                    "http://cdn.example");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->getAssetPath(), "http://cdn.example/r.zip");
}

TEST_F(AssetTest, ActionsReadTheirDataAndRunInSequenceOrder) {
  auto action = ActionFactory().create(
      "<action><name>extract</name><sequence_no>4</sequence_no><action_data>"
      "<data><key>k</key><value>1</value></data><data><key>k</key><value>2</value></data>"
      "<data><value>lost</value></data><data><key>empty</key></data></action_data></action>");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->getSequenceNumber(), 4u);
  const std::multimap<std::string, std::string> expected{{"empty", ""}, {"k", "1"}, {"k", "2"}};
  EXPECT_EQ(action->getActionData(), expected);
  for (const char* bad : {"<action><name>extract</name><sequence_no>0</sequence_no></action>",
                          "<action><name>extract</name></action>", "<action><sequence_no>1</sequence_no></action>"}) {
    EXPECT_FALSE(ActionFactory().create(bad)) << bad;
  }

  // A recording action stands in for extract, to show the order and the resumption.
  struct Recorder : ActionBase {
    Recorder(std::vector<int>& log, int id, std::vector<int> results)
        : ActionBase(ACTION_EXTRACT), log(log), id(id), results(std::move(results)) {}
    int execute(AssetBase*) override {
      log.push_back(id);
      const int result = results.empty() ? kDone : results.front();
      if (!results.empty()) results.erase(results.begin());
      return result;
    }
    std::vector<int>& log;
    int id;
    std::vector<int> results;
  };
  struct RecordingAsset : BinaryAsset {
    void add(std::uint32_t sequence, std::unique_ptr<ActionBase> made) { m_actions[sequence] = std::move(made); }
  };
  std::vector<int> log;
  RecordingAsset asset;
  asset.add(9, std::make_unique<Recorder>(log, 9, std::vector<int>{}));
  asset.add(2, std::make_unique<Recorder>(log, 2, std::vector<int>{ActionBase::kNotFinished}));
  asset.add(5, std::make_unique<Recorder>(log, 5, std::vector<int>{ActionBase::kFailed}));
  ActionType type = ACTION_NONE;
  long exitCode = -1;
  EXPECT_EQ(asset.executeActions(type, exitCode), AssetBase::kActionsNotFinished);
  EXPECT_EQ(asset.executeActions(type, exitCode), AssetBase::kActionsFailed);
  EXPECT_EQ(asset.executeActions(type, exitCode), AssetBase::kActionsDone);
  EXPECT_EQ(log, (std::vector<int>{2, 2, 5, 2, 5, 9}));
  EXPECT_EQ(type, ACTION_EXTRACT);
  EXPECT_EQ(exitCode, 0);

  // Extracting a plain file fails.
  BinaryAsset plain;
  EXPECT_EQ(ExtractAction().execute(&plain), ActionBase::kFailed);
}

}  // namespace
}  // namespace packagetest
