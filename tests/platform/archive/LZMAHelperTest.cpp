/*
 * Tests LZMA2 decoding into a buffer that the caller owns, and the encoding of whole files. Coded
 * data starts with one property byte, which goes to initDecoder; the chunks after it go to
 * decodeLZMA2 in blocks of any size, while a running total counts the decoded bytes. A result of 0
 * alone does not mean the stream is complete, which is why finished() is asked as well. The
 * fixture's encoder supplies the input, and the damaged streams are written or altered by hand.
 */
#include <malloc.h>

#include <filesystem>
#include <random>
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
  std::mt19937 random(7);
  std::string noise(300000, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  std::string mixed;
  // 40 rounds of 105000 bytes make 4200000, more than the 2 MiB that one LZMA2 chunk can decode
  // to.
  for (int i = 0; i < 40; ++i)
    mixed += std::string(100000, static_cast<char>('a' + i % 3)) + noise.substr(i * 1000, 5000);
  // One chunk; chunks stored as they are; many chunks of both kinds, past the largest chunk an LZMA2 chunk holds.
  for (const std::string& data : {std::string(100000, 'z') + "end", noise, mixed}) {
    const std::string coded = zipfixture::lzma2(data);
    for (const size_t block : {size_t{7}, size_t{65536}}) {
      SCOPED_TRACE(testing::Message() << data.size() << " bytes in blocks of " << block);
      std::vector<unsigned char> output(data.size());
      LZMAHelper decoder;
      ASSERT_TRUE(decoder.initDecoder(bytesOf(coded), output.data(), output.size()));
      uint32_t total = 0;
      // Decoding starts at 1, behind the property byte. Blocks of 7 bytes cut through chunk
      // headers and data, so the decoder has to carry its state from call to call.
      for (size_t at = 1; at < coded.size(); at += block) {
        ASSERT_EQ(decoder.decodeLZMA2(bytesOf(coded) + at, std::min(block, coded.size() - at), output.size(), total),
                  0);
      }
      EXPECT_TRUE(decoder.finished());
      EXPECT_EQ(total, data.size());
      EXPECT_TRUE(std::string(output.begin(), output.end()) == data);
    }
  }
}

TEST(LZMAHelperTest, KeepsNoDictionaryApartFromTheCallersBuffer) {
  const std::string data(16 << 20, 'm');
  const std::string coded = zipfixture::lzma2(data);
  std::vector<unsigned char> output(data.size());
  // Measured after the 16 MiB output buffer exists, so that buffer is not part of the difference
  // compared with 256 KiB below.
  const size_t before = mallinfo2().uordblks;
  LZMAHelper decoder;
  ASSERT_TRUE(decoder.initDecoder(bytesOf(coded), output.data(), output.size()));
  uint32_t total = 0;
  ASSERT_EQ(decoder.decodeLZMA2(bytesOf(coded) + 1, coded.size() - 1, output.size(), total), 0);
  EXPECT_EQ(total, data.size());
  EXPECT_LT(mallinfo2().uordblks - before, size_t{256} << 10) << "only the probability tables";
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
  // The same decoder is usable again after a refused property byte. The output holds 64 bytes but
  // the stream decodes to 1000, so it cannot be finished.
  ASSERT_TRUE(decoder.initDecoder(bytesOf(coded), output.data(), output.size()));
  EXPECT_EQ(decoder.decodeLZMA2(bytesOf(coded) + 1, coded.size() - 1, output.size(), total), 1);  // full

  // 5 is no chunk type; a stored chunk may not come first without resetting the dictionary; an LZMA chunk whose
  // literal coder is too large; a chunk that claims less data than it holds.
  std::string corrupt = zipfixture::lzma2(std::string(40, 'q') + "tail");
  // Index 5 is the low byte of that size: the property byte is at 0, the control byte at 1, the
  // unpacked size at 2 and 3, the packed size at 4 and 5.
  corrupt[5] = static_cast<char>(corrupt[5] - 3);  // the chunk's packed size, cut short of its data
  // The lengths are given because these strings contain zero bytes, at which a plain literal would
  // end.
  for (const std::string& damaged : {std::string("\x18\x05\x00\x00\x00", 5), std::string("\x18\x02\x00\x00q", 5),
                                     std::string("\x18\xe0\x00\x00\x00\x04\x2d\x00", 8), corrupt}) {
    std::vector<unsigned char> room(64);
    ASSERT_TRUE(decoder.initDecoder(bytesOf(damaged), room.data(), room.size()));
    const int result = decoder.decodeLZMA2(bytesOf(damaged) + 1, damaged.size() - 1, room.size(), total);
    // Damage may show as an error or as a stream that never reaches its end; either counts as
    // refused.
    EXPECT_TRUE(result != 0 || !decoder.finished()) << testing::PrintToString(damaged);
  }
}

}  // namespace
