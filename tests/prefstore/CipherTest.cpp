#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

#include <cstring>

#include "include/vesk_native.h"
#include "prefstore/CryptEngine.h"
#include "prefstore/MachineSignature.h"
#include "tests/prefstore/StoreFixture.h"
#include "tests/support/Hex.h"

namespace {

class CipherTest : public StoreFixture {
protected:
  static std::string signature() {
    char text[33];
    EXPECT_TRUE(GenerateMachineSignature(text));
    EXPECT_EQ(text[32], '\0');
    return std::string(text, 32);
  }
  /// Keys of 32 bytes with zero bytes in them, as the store's are.
  static std::string key(char fill) {
    std::string key(32, fill);
    key[3] = '\0';
    key[17] = '\0';
    return key;
  }
};

TEST_F(CipherTest, JumbleAndMergeInterleaveAsTheKeysNeed) {
  for (const auto& [text, jumbled] : {std::pair{"abcde", "badce"}, {"ab", "ba"}, {"", ""}}) {
    std::string value = text;
    EXPECT_TRUE(jumbleStr(value));
    EXPECT_EQ(value, jumbled);
  }
  std::string first = "abcd";
  std::string second = "123";
  std::string merged;
  EXPECT_TRUE(mergeArrays(first, second, merged));
  EXPECT_EQ(merged, "ab1cd23");
}

TEST_F(CipherTest, ValuesRoundTripUnderOneKeyAndFailUnderAnother) {
  CryptEngine engine(CE_ENCRYPTION_DEFAULT, "");
  std::string cipher;
  EXPECT_EQ(engine.encrypt("x", cipher), 1);  // not initialised
  ASSERT_TRUE(engine.initialize(CE_ENCRYPTION_DEFAULT, key('k')));
  ASSERT_EQ(engine.encrypt("sixteen bytes!!!", cipher), 0);
  EXPECT_EQ(cipher.size(), 64u);
  std::string plain;
  EXPECT_EQ(engine.decrypt(cipher, plain), 0);
  EXPECT_EQ(plain, "sixteen bytes!!!");
  EXPECT_EQ(engine.encrypt("", cipher), 3);

  ASSERT_TRUE(engine.initialize(CE_ENCRYPTION_DEFAULT, key('w')));
  EXPECT_EQ(engine.decrypt(cipher, plain), 5);

  CryptEngine plainEngine(CE_ENCRYPTION_DEFAULT, "");
  ASSERT_TRUE(plainEngine.initialize(static_cast<CE_EncryptionType>(2), key('k')));
  EXPECT_EQ(plainEngine.encrypt("as is", cipher), 6);
  EXPECT_EQ(cipher, "as is");
}

TEST_F(CipherTest, AnEngineWithoutAKeyBuildsTheDefaultOne) {
  CryptEngine first(CE_ENCRYPTION_DEFAULT, "");
  CryptEngine second(CE_ENCRYPTION_DEFAULT, "");
  ASSERT_TRUE(first.initialize(CE_ENCRYPTION_DEFAULT, ""));
  ASSERT_TRUE(second.initialize(CE_ENCRYPTION_DEFAULT, ""));
  std::string key;
  first.getKey(key);
  EXPECT_EQ(key.size(), 32u);
  std::string cipher;
  std::string plain;
  ASSERT_EQ(first.encrypt("value", cipher), 0);
  EXPECT_EQ(second.decrypt(cipher, plain), 0);
  EXPECT_EQ(plain, "value");

  std::string again;
  EXPECT_TRUE(first.generateKeyInternal("input", again));
  std::string once;
  EXPECT_TRUE(second.generateKeyInternal("input", once));
  EXPECT_EQ(again, once);
  EXPECT_TRUE(second.generateKeyInternal("other", once));
  EXPECT_NE(again, once);
}

TEST_F(CipherTest, AKeyIsTheFoldedDigestOfTheMergedInputUnderTheBuiltInText) {
  sandbox.setSetting("storeKeyText", "abcdefghijklmnopqrstuvwx");
  sandbox.setSetting("storeIv", "0123456789abcdef");
  std::string login;
  ASSERT_TRUE(utilGetUserName(login));

  // Each step by hand, with the cipher library itself, so that a step left out or taken twice shows.
  std::string input = "C02XK1ABJGH5";
  std::string merged;
  mergeArrays(input, login, merged);
  jumbleStr(merged);
  std::string builtIn = "abcdefghijklmnopqrstuvwx";
  jumbleStr(builtIn);
  const std::string iv = "0123456789abcdef";
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption aes(reinterpret_cast<const CryptoPP::byte*>(builtIn.data()),
                                                    builtIn.size(), reinterpret_cast<const CryptoPP::byte*>(iv.data()));
  std::string cipherHex;
  const CryptoPP::StringSource encrypting(
      merged, true,
      new CryptoPP::StreamTransformationFilter(aes, new CryptoPP::HexEncoder(new CryptoPP::StringSink(cipherHex))));
  CryptoPP::SHA256 sha;
  std::string digest;
  const CryptoPP::StringSource hashing(
      cipherHex, true, new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest))));
  ASSERT_EQ(digest.size(), 64u);
  std::string expected(32, '\0');
  for (std::size_t i = 0; i < 32; ++i) expected[i] = static_cast<char>(digest[i] ^ digest[32 + i]);
  jumbleStr(expected);

  CryptEngine engine(CE_ENCRYPTION_DEFAULT, "");
  std::string key;
  ASSERT_TRUE(engine.generateKeyInternal(input, key));
  EXPECT_EQ(key, expected);
}

TEST_F(CipherTest, DigestsAreUpperCaseHex) {
  CryptEngine engine(CE_ENCRYPTION_DEFAULT, "");
  std::string digest = "unchanged";
  EXPECT_EQ(engine.getHashStringForType(CE_HASH_SHA256, "abc", digest), 0);
  EXPECT_EQ(digest, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_EQ(engine.getHashStringForType(CE_HASH_MD5, "abc", digest), 0);
  EXPECT_EQ(digest, "900150983CD24FB0D6963F7D28E17F72");
  digest = "unchanged";
  EXPECT_NE(engine.getHashStringForType(static_cast<CE_HashType>(2), "abc", digest), 0);
  EXPECT_EQ(digest, "unchanged");
}

TEST_F(CipherTest, TheSignatureDigestReadsWordsMostSignificantByteFirst) {
  // Lengths around the end of a block: the bit count fits into the last one or needs another.
  const std::pair<std::size_t, const char*> cases[] = {{0, "227b7f48d21283f63bc9bbc15b44ea1a"},
                                                       {55, "217bf1b51bd1ad2eb6ceb474f3c8c5ab"},
                                                       {56, "cecd74af5923ff8490f06e48f2ce022a"},
                                                       {64, "f6248e1211064f81bb8ae01ab1ec47b1"}};
  for (const auto& [length, expected] : cases) {
    const auto digest = signatureDigest(std::string(length, 'a'));
    EXPECT_EQ(lowerHex(digest.data(), digest.size()), expected);
  }
}

TEST_F(CipherTest, TheSignatureFollowsEachIdentifierAndIsRandomWithoutBoth) {
  const std::string both = signature();
  EXPECT_EQ(signature(), both);
  EXPECT_EQ(both.substr(0, 4), "MS01");

  sandbox.setSetting("storeSerial", std::string("  ") + kSerialA + "\t");
  EXPECT_EQ(signature(), both);

  useIdentity(kSerialA, nullptr);
  const std::string noMac = signature();
  EXPECT_NE(noMac.substr(4, 14), both.substr(4, 14));
  EXPECT_EQ(noMac.substr(18), both.substr(18));

  useIdentity(nullptr, nullptr);
  const std::string random = signature();
  EXPECT_EQ(random.substr(0, 4), "MSR0");
  EXPECT_EQ(random.find_first_not_of("0123456789", 4), std::string::npos);
}

}  // namespace
