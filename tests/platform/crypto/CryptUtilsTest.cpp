/*
 * Checks digests, file sampling and RSA work against fixed values and a key that Crypto++ makes
 * afresh for each RSA test. Functions that can fail return a number, 0 being success, and hand out
 * raw arrays that the caller frees with delete[]. In the RSA cases signing or encrypting fills a
 * record's signature, and a second record with the public half alone can take that over to check
 * or open it.
 */
#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <memory>

#include "platform/crypto/CryptUtils.h"
#include "tests/support/Hex.h"
#include "tests/support/RootTest.h"

namespace {

using TamselUtils::CryptUtils;

TEST(DigestTest, DigestsMatchTheirPublishedValues) {
  EXPECT_EQ(CryptUtils::getSHA1Hash("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  const auto* abc = reinterpret_cast<const unsigned char*>("abc");
  unsigned char* digest = nullptr;
  unsigned int length = 0;
  EXPECT_EQ(CryptUtils::getHash(abc, 3, digest, length), 0);
  EXPECT_EQ(lowerHex(digest, length), "900150983cd24fb0d6963f7d28e17f72");
  // The array is one byte longer than length says and ends in a zero that length leaves out.
  EXPECT_EQ(digest[length], 0);
  delete[] digest;
  EXPECT_EQ(CryptUtils::getSHAHash(abc, 3, digest, length), 0);
  EXPECT_EQ(lowerHex(digest, length), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  delete[] digest;
}

class FileSampleTest : public RootTest {};

TEST_F(FileSampleTest, LargeFilesAreSampledAndSmallOnesReadWhole) {
  struct Case {
    std::uint64_t size;
    std::uint64_t bufferLength;
  };
  // Sampling starts at 1048576 bytes and takes 4096 bytes at a time. A stride of 102400 gives both
  // counts: 1048576 / 102400 is 10 with a rest, and the sample at 0 makes 11; 2048000 / 102400 is
  // exactly 20, which makes 21.
  for (const auto& [size, bufferLength] : {Case{1048575, 1048575}, {1048576, 11 * 4096}, {2048000, 21 * 4096}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, 'x');
    // Lets the buffer's last byte tell the cases apart: a whole read ends in this 'y', while the
    // eleventh sample of the 1048576-byte file covers 1024000 to 1028095 and ends in 'x'.
    bytes.back() = 'y';
    const std::string file = sandbox.writeFile("f", bytes);
    std::uint64_t fileSize = 0;
    unsigned char* buffer = nullptr;
    std::uint64_t length = 0;
    ASSERT_EQ(CryptUtils::getFilebuffer(file, fileSize, buffer, length), 0);
    const std::unique_ptr<unsigned char[]> owned(buffer);
    EXPECT_EQ(fileSize, size);
    EXPECT_EQ(length, bufferLength);
    // The last sample starts at the file's end when the size is a multiple of the stride: all zeros.
    EXPECT_EQ(buffer[length - 1], size == 2048000 ? 0 : 'x' + (size == 1048575));
  }
  std::uint64_t fileSize = 0;
  unsigned char* digest = nullptr;
  unsigned int length = 0;
  EXPECT_EQ(CryptUtils::getFileHash(sandbox.writeFile("empty", ""), fileSize, digest, length), 4);
  EXPECT_EQ(CryptUtils::getFileHash(sandbox.path("missing"), fileSize, digest, length), 4);
}

class RsaTest : public RootTest {
protected:
  RsaTest() {
    CryptoPP::AutoSeededRandomPool random;
    key.GenerateRandomWithKeySize(random, 1024);
    modulus = bytes(key.GetModulus());
    publicExponent = bytes(key.GetPublicExponent());
    privateExponent = bytes(key.GetPrivateExponent());
  }

  static std::string bytes(const CryptoPP::Integer& number) {
    std::unique_ptr<unsigned char[]> array(CryptUtils::getByteArray(number));
    // The array carries no length and may hold zero bytes, so the size comes from the number. The
    // string copies the bytes before the array is freed.
    return std::string(reinterpret_cast<char*>(array.get()), number.MinEncodedSize());
  }

  CryptUtils::CryptData record(int type, bool withPrivate = true) const {
    CryptUtils::CryptData data;
    data.inputType = type;
    const auto set = [](const std::string& from, const unsigned char*& to, std::uint32_t& length) {
      // Points into the fixture's string and copies nothing, so a record must not outlive the
      // fixture.
      to = reinterpret_cast<const unsigned char*>(from.data());
      length = static_cast<std::uint32_t>(from.size());
    };
    set(modulus, data.modulus, data.modulusLength);
    set(publicExponent, data.publicExponent, data.publicExponentLength);
    if (withPrivate) set(privateExponent, data.privateExponent, data.privateExponentLength);
    return data;
  }

  CryptoPP::RSA::PrivateKey key;
  std::string modulus;
  std::string publicExponent;
  std::string privateExponent;
};

TEST_F(RsaTest, SignaturesOfTextsAndFilesCheckOnlyWhileTheDataStays) {
  for (const int type : {1, 3}) {
    auto data = record(type);
    data.text = "the text to sign";
    data.length = data.text.size();
    ASSERT_EQ(CryptUtils::GetSignature(data), 0);
    auto check = record(type, false);
    check.text = data.text;
    check.length = data.length;
    check.signature = data.signature;
    EXPECT_EQ(CryptUtils::CheckSignature(check), 0);
    check.text[0] = 'T';
    EXPECT_EQ(CryptUtils::CheckSignature(check), 6);
    // The text is still the changed one, so getting 3 shows that an unusable signature is reported
    // ahead of a text mismatch.
    check.signature = "AAAA";
    EXPECT_EQ(CryptUtils::CheckSignature(check), 3);
  }

  auto file = record(0);
  file.filePath = sandbox.writeFile("f", std::string(1048576, 'a'));
  ASSERT_EQ(CryptUtils::GetSignature(file), 0);
  EXPECT_EQ(file.length, 1048576u);
  EXPECT_EQ(CryptUtils::CheckSignature(file), 0);
  // Byte 5000 lies past the first sample, 0 to 4095, and before the next at 102400, so the signed
  // samples are unchanged.
  sandbox.writeFile("f", std::string(1048576, 'a').replace(5000, 1, "b"));  // between two samples
  EXPECT_EQ(CryptUtils::CheckSignature(file), 0);
  // The samples are the same as in the signed file; the one extra byte of size is what gives 5.
  sandbox.writeFile("f", std::string(1048577, 'a'));
  EXPECT_EQ(CryptUtils::CheckSignature(file), 5);

  auto bad = record(2);
  bad.text = "x";
  bad.length = 1;
  EXPECT_EQ(CryptUtils::GetSignature(bad), 2);
  bad.signature = "AAAA";
  EXPECT_EQ(CryptUtils::CheckSignature(bad), 2);
  auto noKey = record(1, false);
  EXPECT_EQ(CryptUtils::GetSignature(noKey), 2);
}

TEST_F(RsaTest, ATextShorterThanTheRecoverableLengthComesBack) {
  auto data = record(1);
  // Finds the limit by trying: the text grows by one character until a call fails. It is then one
  // character too long, and pop_back() leaves the longest that fits.
  for (data.text = "x"; CryptUtils::EncryptString(data) == 0;) data.text += 'x';
  EXPECT_EQ(CryptUtils::EncryptString(data), 7);
  data.text.pop_back();
  ASSERT_EQ(CryptUtils::EncryptString(data), 0);
  auto open = record(1, false);
  open.signature = data.signature;
  ASSERT_EQ(CryptUtils::DecryptString(open), 0);
  EXPECT_EQ(open.text, data.text);
}

TEST_F(RsaTest, KeysLoadFromDerFilesOfTheirKind) {
  std::string privateDer;
  std::string publicDer;
  {
    CryptoPP::StringSink sink(privateDer);
    key.Save(sink);
    CryptoPP::StringSink publicSink(publicDer);
    CryptoPP::RSA::PublicKey(key).Save(publicSink);
  }
  const std::string privateFile = sandbox.writeFile("private.der", privateDer);
  const std::string publicFile = sandbox.writeFile("public.der", publicDer);

  CryptUtils::CryptKey loaded;
  ASSERT_EQ(CryptUtils::GetRSAKeyFromFile(loaded, privateFile, true), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(loaded.modulus), loaded.modulusLength), modulus);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(loaded.privateExponent), loaded.privateExponentLength),
            privateExponent);
  delete[] loaded.modulus;
  delete[] loaded.publicExponent;
  delete[] loaded.privateExponent;

  CryptUtils::CryptKey publicKey;
  ASSERT_EQ(CryptUtils::GetRSAKeyFromFile(publicKey, publicFile, false), 0);
  // Stays null for a public key, which is why two arrays are freed below instead of three.
  EXPECT_EQ(publicKey.privateExponent, nullptr);
  delete[] publicKey.modulus;
  delete[] publicKey.publicExponent;
  // A public key does not pass for a private one, and the code is the same as for a missing file.
  EXPECT_EQ(CryptUtils::GetRSAKeyFromFile(publicKey, publicFile, true), 1);
  EXPECT_EQ(CryptUtils::GetRSAKeyFromFile(publicKey, sandbox.path("missing"), false), 1);
}

}  // namespace
