#include <filesystem>

#include "prefstore/VeskWrapper.h"
#include "tests/prefstore/StoreFixture.h"

namespace {

class VeskWrapperTest : public StoreFixture {};

TEST_F(VeskWrapperTest, SetsReadsAndDeletesOneKeyOfTheDefaultStore) {
  VeskWrapper wrapper;
  std::string domain = "Prefs";
  std::string subDomain = "General";
  std::string key = "k";
  std::string value = "a value";
  EXPECT_TRUE(wrapper.VeskSetValueForKey(domain, subDomain, key, value));
  std::string read = "unchanged";
  EXPECT_TRUE(wrapper.VeskGetValueForKey(domain, subDomain, key, read));
  EXPECT_EQ(read, "a value");

  std::string none;
  EXPECT_FALSE(wrapper.VeskDeleteRecordForFields(domain, subDomain, none));
  EXPECT_TRUE(wrapper.VeskDeleteRecordForFields(domain, subDomain, key));
  read = "unchanged";
  EXPECT_FALSE(wrapper.VeskGetValueForKey(domain, subDomain, key, read));
  EXPECT_EQ(read, "unchanged");
  EXPECT_TRUE(log.contains("Failed in getting value for key in VeskGetValueForKey - k"));
}

TEST_F(VeskWrapperTest, WithoutAStoreEveryOperationFails) {
  // A folder where the default file should be makes the store unusable.
  std::filesystem::create_directories(sandbox.path("home/Library/Application Support/Norvu/Tamsel/vesk.db"));
  VeskWrapper wrapper;
  EXPECT_TRUE(log.contains("Failed in VESK create lib ref"));
  std::string text = "x";
  std::string value;
  EXPECT_FALSE(wrapper.VeskSetValueForKey(text, text, text, text));
  EXPECT_FALSE(wrapper.VeskGetValueForKey(text, text, text, value));
  EXPECT_FALSE(wrapper.VeskDeleteRecordForFields(text, text, text));
}

}  // namespace
