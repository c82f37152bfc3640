/*
 * Tests validation data, a document that describes a file by its size and one digest per segment.
 * It has to accept the file it was made from, refuse altered ones, and give no validator when the
 * document contradicts itself. The tests either let createSignatureFile write the document or edit
 * a good one as text, then load it through ValidatorFactory. Data goes through one reused sandbox
 * file, so a path from dataFile holds the given bytes only until the next call.
 */
#include "download/packages/MD5Validator.h"
#include "download/packages/ValidatorFactory.h"
#include "tests/packages/PackageTest.h"

namespace packagetest {
namespace {

class ValidatorTest : public RootTest {
protected:
  std::unique_ptr<ValidatorBase> validatorFor(const std::string& xml) {
    return ValidatorFactory().createFromPath(sandbox.writeFile("validation.xml", xml));
  }
  std::string dataFile(const std::string& bytes) { return sandbox.writeFile("data.bin", bytes); }
};

TEST_F(ValidatorTest, WrittenValidationDataChecksTheFileItWasMadeFrom) {
  // With segments of 1000 bytes, 3000 fills three, 3001 leaves a fourth of one byte, and 999 stays
  // below one.
  for (const std::size_t size : {std::size_t{3000}, std::size_t{3001}, std::size_t{999}}) {
    SCOPED_TRACE(size);
    const std::string bytes = randomBytes(size);
    MD5Validator writer;
    ASSERT_TRUE(writer.createSignatureFile(dataFile(bytes), sandbox.path("written.xml"), 1000));
    auto validator = ValidatorFactory().createFromPath(sandbox.path("written.xml"));
    ASSERT_TRUE(validator);
    EXPECT_EQ(validator->getFileSize(), size);
    EXPECT_TRUE(validator->isAssetValid(dataFile(bytes)));
    EXPECT_FALSE(validator->isAssetValid(dataFile(bytes + "x")));
    EXPECT_FALSE(validator->isAssetValid(dataFile(bytes.substr(1))));
    std::string changed = bytes;
    // The length stays right here, so only a digest can tell: the flipped bit is in byte 1500 or,
    // for 999 bytes, in byte 499.
    changed[size / 2] ^= 1;
    EXPECT_FALSE(validator->isAssetValid(dataFile(changed)));
    auto independent = validatorFor(validationXml(bytes, 1000));
    ASSERT_TRUE(independent);
    EXPECT_TRUE(independent->isAssetValid(dataFile(bytes)));
  }
  const std::string exact = randomBytes(2000);
  auto validator = validatorFor(validationXml(exact, 1000));
  ASSERT_TRUE(validator);
  EXPECT_EQ(validator->getFileSize(), 2000u);
}

TEST_F(ValidatorTest, ValidationDataThatIsIncompleteOrInconsistentGivesNoValidator) {
  const std::string bytes = randomBytes(2500);
  const std::string good = validationXml(bytes, 1000);
  // Only the first occurrence is replaced. A text that is not there makes replace throw, so a case
  // cannot pass with unchanged data.
  const auto changed = [&](const std::string& from, const std::string& to) {
    std::string xml = good;
    xml.replace(xml.find(from), from.size(), to);
    return xml;
  };
  const std::pair<const char*, std::string> refused[] = {
      {"not xml", "<validationInfo>"},
      {"lower-case algorithm", changed("TYPE1", "type1")},
      {"another algorithm", changed("TYPE1", "TYPE2")},
      {"segment size 0", changed("<segmentSize>1000", "<segmentSize>0")},
      {"last segment larger", changed("<lastSegmentSize>500", "<lastSegmentSize>1001")},
      {"count mismatch", changed("<segmentCount>3", "<segmentCount>4")},
      {"no count", changed("<segmentCount>3</segmentCount>", "")},
  };
  for (const auto& [name, xml] : refused) EXPECT_FALSE(validatorFor(xml)) << name;

  // The last segment may be as large as the others: 1000 is accepted where 1001 was refused,
  // although the real remainder of 2500 bytes is 500.
  EXPECT_TRUE(validatorFor(changed("<lastSegmentSize>500", "<lastSegmentSize>1000")));
  // A segment without its number is skipped: the file is accepted, but one digest short.
  auto skipped = validatorFor(changed("segmentNumber=\"2\"", ""));
  ASSERT_TRUE(skipped);
  EXPECT_FALSE(skipped->isAssetValid(dataFile(bytes)));
  std::string middle = bytes.substr(1000, 1000);
  // Segment numbers in the document count from 1, indexes here from 0, so the missing number 2 is
  // index 1.
  EXPECT_FALSE(skipped->isSegmentValid(reinterpret_cast<unsigned char*>(middle.data()), 1000, 1));
  std::string first = bytes.substr(0, 1000);
  EXPECT_TRUE(skipped->isSegmentValid(reinterpret_cast<unsigned char*>(first.data()), 1000, 0));
  // Digests are compared as written: upper case never matches.
  std::string upper = good;
  for (std::size_t at = upper.find("\">"); at != std::string::npos; at = upper.find("\">", at + 1)) {
    for (std::size_t i = at + 2; upper[i] != '<'; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  }
  auto shouting = validatorFor(upper);
  ASSERT_TRUE(shouting);
  EXPECT_FALSE(shouting->isAssetValid(dataFile(bytes)));
}

TEST_F(ValidatorTest, HexadecimalNeedsRoomForItsTerminator) {
  MD5Validator validator;
  // The other 14 bytes are zero and give the 28 zeros expected below; 16 bytes need 32 digits and
  // a terminator.
  unsigned char bytes[16] = {0xab, 0x01};
  char text[33];
  EXPECT_FALSE(validator.getHashValueInHex(bytes, 16, text, 32));
  ASSERT_TRUE(validator.getHashValueInHex(bytes, 16, text, 33));
  EXPECT_EQ(std::string(text), "ab01" + std::string(28, '0'));
}

TEST_F(ValidatorTest, AnEmptyFileGivesValidationDataWithoutSegments) {
  MD5Validator writer;
  ASSERT_TRUE(writer.createSignatureFile(dataFile(""), sandbox.path("empty.xml"), 1000));
  const std::string xml = os::readFile(sandbox.path("empty.xml")).value_or("");
  EXPECT_NE(xml.find("<segmentCount>0</segmentCount>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<lastSegmentSize>0</lastSegmentSize>"), std::string::npos) << xml;
}

}  // namespace
}  // namespace packagetest
