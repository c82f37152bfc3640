#include <filesystem>
#include <vector>

#include "os/FileContents.h"
#include "platform/archive/LZMAHelper.h"
#include "tests/platform/archive/ZipWriter.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::LZMAHelper;

const unsigned char* bytesOf(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

TEST(LZMAHelperTest, DecodesBlockByBlockIntoTheCallersBuffer) {
  const std::string data(100000, 'z');
  const std::string coded = zipfixture::lzma2(data + "end");
  std::vector<unsigned char> output(data.size() + 3);
  LZMAHelper decoder;
  ASSERT_TRUE(decoder.initDecoder(bytesOf(coded), output.data(), output.size()));
  uint32_t total = 0;
  for (size_t at = 1; at < coded.size(); at += 7) {
    ASSERT_EQ(decoder.decodeLZMA2(bytesOf(coded) + at, std::min<size_t>(7, coded.size() - at), output.size(), total),
              0);
  }
  EXPECT_TRUE(decoder.finished());
  EXPECT_EQ(total, data.size() + 3);
  EXPECT_EQ(std::string(output.begin(), output.end()), data + "end");
}

using LZMAFileTest = RootTest;

TEST_F(LZMAFileTest, AFileIsEncodedInTheSameLayout) {
  const std::string folder = sandbox.path("lzma");
  std::filesystem::create_directories(folder);
  const std::string data(5000, 'f');
  ASSERT_TRUE(os::writeFileAtomically(folder + "/in", data));
  EXPECT_TRUE(LZMAHelper::encodeFileWithLZMA2((folder + "/in").c_str(), (folder + "/out").c_str()));
  EXPECT_EQ(os::readFile(folder + "/out"), zipfixture::lzma2(data));
  EXPECT_FALSE(LZMAHelper::encodeFileWithLZMA2((folder + "/missing").c_str(), (folder + "/out").c_str()));
}

TEST(LZMAHelperTest, RefusesBadPropertiesDamageAndBlocksWithoutProgress) {
  std::vector<unsigned char> output(64);
  LZMAHelper decoder;
  const unsigned char tooLarge = 41;
  EXPECT_FALSE(decoder.initDecoder(&tooLarge, output.data(), output.size()));

  const std::string coded = zipfixture::lzma2(std::string(1000, 'q'));
  uint32_t total = 0;
  ASSERT_TRUE(decoder.initDecoder(bytesOf(coded), output.data(), output.size()));
  EXPECT_EQ(decoder.decodeLZMA2(bytesOf(coded) + 1, coded.size() - 1, output.size(), total), 1);  // full

  const std::string damaged = "\x18\x05\x00\x00\x00";  // 5 is no chunk type
  ASSERT_TRUE(decoder.initDecoder(bytesOf(damaged), output.data(), output.size()));
  EXPECT_GT(decoder.decodeLZMA2(bytesOf(damaged) + 1, damaged.size() - 1, output.size(), total), 1);
}

}  // namespace
