/*
 * Pins down how StringUtils carries text into other forms and back: encodings, numbers, pointers,
 * GUIDs, Base64, URL escapes, fixed buffers and system error texts. Many outputs start with a
 * marker such as "kept" or "x", which tells apart a call that replaces its output, one that
 * appends to it and one that leaves it alone. Where a failure is also logged, a CapturedLog is
 * created before the call to collect the message.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <set>

#include "platform/strings/StringUtils.h"
#include "tests/support/CapturedLog.h"

namespace {

using testing::HasSubstr;

TEST(StringUtilsTest, EncodingCrossingsCopyAndComposeCanonically) {
  std::string out = "kept";
  // A null text counts as an empty one: the call succeeds and clears the output.
  EXPECT_TRUE(StringUtils::UTF8ToNative(static_cast<const char*>(nullptr), out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(StringUtils::NativeToUTF8("Grüße", out));
  EXPECT_EQ(out, "Grüße");

  EXPECT_TRUE(StringUtils::UTF8ToNFCNative("e\xCC\x81", out));  // e and a combining acute accent
  EXPECT_EQ(out, "\xC3\xA9");
  // Composing also replaces characters that have a canonical equivalent: the angstrom sign U+212B
  // becomes the letter U+00C5, while the é, already composed, stays as it is.
  EXPECT_TRUE(StringUtils::UTF8ToNFCNative(std::string("\xC3\xA9 \xE2\x84\xAB"), out));  // é and the angstrom sign
  EXPECT_EQ(out, "\xC3\xA9 \xC3\x85");

  // The border lies after U+00FF: a text counts as multi-byte only once it holds a character above
  // it, such as U+0100.
  EXPECT_FALSE(StringUtils::IsMultiByte(L""));
  EXPECT_FALSE(StringUtils::IsMultiByte(L"caf\u00e9\u00ff"));
  EXPECT_TRUE(StringUtils::IsMultiByte(L"a\u0100"));
}

TEST(StringUtilsTest, NumberReadersTakeTheLeadingNumber) {
  // The readers skip leading blanks, accept a sign and stop at the first character that does not
  // fit. Only NativeStringToLong knows hexadecimal: for "0x10" it gives 16, while the int readers
  // stop at the x and give 0. Numbers too large for an int end at INT_MAX or INT_MIN.
  struct Case {
    const char* text;
    int asInt;
    std::int64_t asLong;
  };
  for (const auto& [text, asInt, asLong] : {
           Case{"12abc", 12, 12},
           {"abc", 0, 0},
           {"", 0, 0},
           {"0x10", 0, 16},
           {"0X1f", 0, 31},
           {"0x1F", 0, 31},
           {"0x", 0, 0},
           {"10", 10, 10},
           {" 42abc", 42, 42},
           {"\t-7", -7, -7},
           {"+5", 5, 5},
           {"- 5", 0, 0},
           {"99999999999", INT_MAX, 99999999999},
           {"-99999999999", INT_MIN, -99999999999},
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(StringUtils::NativeStringToInt(text), asInt);
    EXPECT_EQ(StringUtils::UTF8ToInt(text), asInt);
    EXPECT_EQ(StringUtils::NativeStringToLong(text), asLong);
  }
  // Unlike NativeStringToLong, this reader is decimal only and stops at the x.
  EXPECT_EQ(StringUtils::UTF8ToLong("0x10"), 0);
  EXPECT_EQ(StringUtils::UTF8ToLong("-9000000000x"), -9000000000);
}

TEST(StringUtilsTest, NumbersAndPointersBecomeText) {
  EXPECT_EQ(StringUtils::IntToUTF8(INT_MIN), "-2147483648");
  EXPECT_EQ(StringUtils::IntToNativeString(-12), "-12");
  EXPECT_EQ(StringUtils::LongToUTF8(INT64_MIN), "-9223372036854775808");
  std::string out;
  EXPECT_TRUE(StringUtils::LongToNativeString(0, out));
  EXPECT_EQ(out, "0");
  // Six decimals are always written, without an exponent even for 1e20. The last one is rounded,
  // not cut off: 2.0000005 gives 2.000001.
  for (const auto& [value, text] : {std::pair{0.1, "0.100000"},
                                    {1.5, "1.500000"},
                                    {-2.0, "-2.000000"},
                                    {1e20, "100000000000000000000.000000"},
                                    {2.0000005, "2.000001"}}) {
    EXPECT_TRUE(StringUtils::DoubleToNativeString(value, out));
    EXPECT_EQ(out, text);
  }

  EXPECT_TRUE(StringUtils::PtrToNativeStr(nullptr, out));
  EXPECT_EQ(out, "0x0");
  const auto object = std::make_unique<int>(1);
  EXPECT_TRUE(StringUtils::PtrToNativeStr(object.get(), out));
  EXPECT_THAT(out, testing::MatchesRegex("0x[1-9a-f][0-9a-f]*"));
  // Pointer texts can be read back, also in upper case with "0X". Without the prefix the digits
  // are decimal, so "4096" is address 4096, and an unreadable text gives null.
  EXPECT_EQ(StringUtils::NativeStrToPtr(out), object.get());
  EXPECT_EQ(StringUtils::NativeStrToPtr(StringUtils::ToUpper(out)), object.get());
  EXPECT_EQ(StringUtils::NativeStrToPtr("4096"), reinterpret_cast<void*>(4096));
  EXPECT_EQ(StringUtils::NativeStrToPtr("0xzz"), nullptr);
}

TEST(StringUtilsTest, GuidsAreRandomVersionFourInUpperCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    // Odd rounds use the overload that returns the GUID and even rounds the one that fills an
    // output, so each is tried fifty times.
    const std::string guid = i % 2 ? StringUtils::GUIDString() : [] {
      std::string out;
      EXPECT_TRUE(StringUtils::GUIDString(out));
      return out;
    }();
    // The 4 that opens the third group is the version, and the 8, 9, A or B that opens the fourth
    // is the variant. A GUID that came twice would leave the set smaller than 100.
    EXPECT_THAT(guid, testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(StringUtilsTest, GuidToBase64IsUrlSafeAndUnpadded) {
  const CapturedLog log;
  // The bytes are taken in the order in which they are written. FB FF FF splits into the six-bit
  // values 62, 63, 63, 63, which are "+///" in plain Base64 and "-___" in the URL-safe alphabet.
  // Sixteen bytes need 22 characters once the two "=" are dropped.
  std::string guid = "{FBFFFFFF-0000-0000-0000-00000000003E}";
  EXPECT_TRUE(StringUtils::GUIDToBase64(guid));
  EXPECT_EQ(guid, "-____wAAAAAAAAAAAAAAPg");  // "+////wAAAAAAAAAAAAAAPg==", made URL-safe and unpadded
  EXPECT_EQ(guid.size(), 22u);

  // The braces are optional, as a generated GUID comes without them.
  guid = StringUtils::GUIDString();
  EXPECT_TRUE(StringUtils::GUIDToBase64(guid));
  EXPECT_THAT(guid, testing::MatchesRegex("[A-Za-z0-9_-]{22}"));

  std::string empty;
  EXPECT_FALSE(StringUtils::GUIDToBase64(empty));
  EXPECT_EQ(empty, "");
  EXPECT_TRUE(log.contains("Failed to convert GUID to Base64"));
}

TEST(StringUtilsTest, Base64EncodingAppends) {
  const CapturedLog log;
  std::string out = "x";
  EXPECT_TRUE(StringUtils::EncodeDataInBase64("abc", 3, out));
  EXPECT_EQ(out, "xYWJj");
  for (const auto& [bytes, encoded] : {std::pair<std::string, std::string>{"a", "YQ=="},
                                       {"ab", "YWI="},
                                       {std::string("\0\xff\xfe\x01", 4), "AP/+AQ=="}}) {
    // Encoding appends, so the output has to be cleared between rounds. The size is passed along
    // because a zero byte within the data must not end it.
    out.clear();
    EXPECT_TRUE(StringUtils::EncodeDataInBase64(bytes.data(), static_cast<int>(bytes.size()), out));
    EXPECT_EQ(out, encoded);
  }
  out = "kept";
  EXPECT_FALSE(StringUtils::EncodeDataInBase64("abc", 0, out));
  EXPECT_FALSE(StringUtils::EncodeDataInBase64(nullptr, 3, out));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(log.contains("Invalid arguments to utilEncodeDataInBase64."));
}

TEST(StringUtilsTest, Base64DecodingIsLenientButRefusesBrokenGroups) {
  struct Case {
    const char* text;
    bool decodes;
    std::string bytes;
  };
  // Blanks and line breaks are skipped, and another group may follow a padded one, so "YQ==YQ=="
  // gives "aa". Refused are an incomplete group ("YWJ"), padding in the first two places ("=QQQ",
  // "Q=QQ") and a character after padding within a group ("QQ=Q").
  for (const auto& [text, decodes, bytes] : {
           Case{"YQ==", true, "a"},
           {"YW Jj", true, "abc"},
           {"YW\r\nJj\n", true, "abc"},
           {"YQ==YQ==", true, "aa"},
           {"YWI=", true, "ab"},
           {"AP/+AQ==", true, std::string("\0\xff\xfe\x01", 4)},
           {"  ", true, ""},
           {"YWJ", false, ""},
           {"=QQQ", false, ""},
           {"Q=QQ", false, ""},
           {"QQ=Q", false, ""},
           {"YQ==Y", false, ""},
       }) {
    SCOPED_TRACE(text);
    std::string out = "kept";
    // The length is 1 for every text, yet the whole text is decoded: this overload reads up to the
    // terminating zero.
    EXPECT_EQ(StringUtils::DecodeBase64Data(text, 1, out), decodes);
    EXPECT_EQ(out, decodes ? bytes : "kept");
  }

  // The template itself keeps what it decoded before the failure.
  std::vector<unsigned char> partial;
  bool ok = true;
  // "YWJj" is a sound group and gives "abc"; "ZA=Q" breaks off the decoding. A caller of the
  // template therefore has to look at `ok` before using the bytes.
  const std::string text = "YWJjZA=Q";
  Base64Decode(text.begin(), text.end(), std::back_inserter(partial), ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(partial, (std::vector<unsigned char>{'a', 'b', 'c'}));
}

TEST(StringUtilsTest, Base64DecodingIntoAnArrayAndItsFailures) {
  const CapturedLog log;
  unsigned char* bytes = nullptr;
  int size = -1;
  EXPECT_TRUE(StringUtils::DecodeBase64Data("YWJj", 4, &bytes, size));
  // The array belongs to the caller and is released with delete[].
  const std::unique_ptr<unsigned char[]> owned(bytes);
  ASSERT_EQ(size, 3);
  EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);

  unsigned char* untouched = nullptr;
  size = -1;
  // On failure neither the pointer nor the size is written, so there is nothing to release.
  EXPECT_FALSE(StringUtils::DecodeBase64Data("YWJ", 3, &untouched, size));
  EXPECT_EQ(size, -1);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_TRUE(log.contains("Failed to decode from base 64."));

  std::string out = "kept";
  EXPECT_FALSE(StringUtils::DecodeBase64Data("YQ==", 0, out));
  EXPECT_FALSE(StringUtils::DecodeBase64Data(nullptr, 4, out));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(log.contains("Invalid arguments to utilDecodeBase64Data."));
}

TEST(StringUtilsTest, UrlEncodingKeepsOnlyTheUnreservedCharacters) {
  for (const auto& [text, encoded] : {
           // Each byte outside the kept set becomes "%" and two upper-case digits, so the three
           // bytes of the euro sign give "%E2%82%AC". Decoding then has to restore the original
           // text.
           std::pair<std::string, std::string>{"a b&c=d/\xE2\x82\xAC", "a%20b%26c%3Dd%2F%E2%82%AC"},
           {"~!*'()-._", "~!*'()-._"},
           {":/?#[]@$&+,;= %", "%3A%2F%3F%23%5B%5D%40%24%26%2B%2C%3B%3D%20%25"},
           {"", ""},
       }) {
    std::string inPlace = text;
    EXPECT_TRUE(StringUtils::GetURLEncodedString(inPlace));
    EXPECT_EQ(inPlace, encoded);
    EXPECT_TRUE(StringUtils::GetURLDecodedString(inPlace));
    EXPECT_EQ(inPlace, text);
  }
  // These are not UTF-8: a byte that never occurs in it, an overlong form of "/" and a character
  // cut short. They are refused and left unchanged.
  for (std::string invalid : {"a\xff", "\xC0\xAF", "\xE2\x82"}) {
    const std::string original = invalid;
    EXPECT_FALSE(StringUtils::GetURLEncodedString(invalid));
    EXPECT_EQ(invalid, original);
  }
}

TEST(StringUtilsTest, UrlDecodingNeedsUtf8AndKeepsLoneEscapes) {
  // A plus sign stays a plus sign, and escapes may be in lower case. A "%" without two hexadecimal
  // digits after it is kept, and reading goes on behind it: "%zz%41" gives "%zzA".
  for (const auto& [text, decoded] : {std::pair<std::string, std::string>{"a%20b+c", "a b+c"},
                                      {"%e2%82%ac", "\xE2\x82\xAC"},
                                      {"100%", "100%"},
                                      {"%2", "%2"},
                                      {"%zz%41", "%zzA"}}) {
    std::string inPlace = text;
    EXPECT_TRUE(StringUtils::GetURLDecodedString(inPlace));
    EXPECT_EQ(inPlace, decoded);
  }
  // What counts is the decoded result: "%E2" is a well-formed escape, but the single byte it
  // stands for is not valid UTF-8.
  for (std::string invalid : {"%E2", "a%FFb", "%C0%AF"}) {
    const std::string original = invalid;
    EXPECT_FALSE(StringUtils::GetURLDecodedString(invalid));
    EXPECT_EQ(invalid, original);
  }
}

TEST(StringUtilsTest, StringCopyTerminatesAndReportsTruncation) {
  const CapturedLog log;
  char small[4] = "xyz";
  // Four bytes hold three characters and the terminator, so "abc" is stored although the call
  // reports failure.
  EXPECT_FALSE(StringUtils::StringCopy(small, sizeof small, "abcdef", 6));
  EXPECT_STREQ(small, "abc");
  EXPECT_TRUE(log.contains("Failed to Copy SrcStr to DestStr, error: destination buffer is small"));

  char exact[7];
  // With a source length of 0 all six characters are still copied; together with the terminator
  // they fill the seven bytes exactly.
  EXPECT_TRUE(StringUtils::StringCopy(exact, sizeof exact, "abcdef", 0));
  EXPECT_STREQ(exact, "abcdef");

  EXPECT_FALSE(StringUtils::StringCopy(nullptr, 4, "a", 1));
  EXPECT_TRUE(log.contains("srcPtr or dstPtr is NULL"));
  EXPECT_FALSE(StringUtils::StringCopy(exact, 0, "a", 1));
  EXPECT_TRUE(log.contains("destination or source length is zero"));
  EXPECT_STREQ(exact, "abcdef");
}

TEST(StringUtilsTest, LastErrorStringNamesTheNumberAndItsText) {
  EXPECT_EQ(open("/nonexistent/of/course", O_RDONLY), -1);
  // Here -1 asks for the current errno, so no call that could change it may come between the
  // failed open and this line. ENOENT is 2.
  EXPECT_EQ(StringUtils::GetLastErrorString(-1), "Error 2 No such file or directory");
  EXPECT_EQ(StringUtils::GetLastErrorString(13), "Error 13 Permission denied");
  EXPECT_THAT(StringUtils::GetLastErrorString(99999), HasSubstr("Error 99999 "));
}

}  // namespace
