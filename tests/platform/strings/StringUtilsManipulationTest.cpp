/*
 * Covers the StringUtils operations that take texts apart and put them together (replacing,
 * splitting, joining, patterns, versions, gunzip, query parameters), along with the helpers from
 * Text.h and ErrorUtils. Many tests walk a table of inputs and expected results. Outputs are often
 * filled beforehand, which shows whether a call clears, extends or keeps what it finds. The
 * compressed inputs are made on the spot with zlib, so that both sound and damaged members can be
 * tried.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <tuple>

#include "platform/strings/ErrorUtils.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"
#include "standins/http/HttpServer.h"
#include "tests/support/BenchFigures.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using Tokens = std::vector<std::string>;

/// `plain` as one gzip member (windowBits 31) or as bare zlib data (15).
std::string deflated(const std::string& plain, int windowBits) {
  // Zeroed fields make zlib use its own memory allocation functions.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound depends on the settings, so it is asked for after the initialisation. A buffer of
  // that size lets a single deflate call finish, which Z_STREAM_END confirms; afterwards the text
  // is cut to the bytes really written.
  std::string out(deflateBound(&stream, plain.size()), '\0');
  // The cast drops a const that zlib's interface may not accept; deflate only reads its input.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(StringUtilsTest, ReplaceNeverSearchesWhatItInserted) {
  // Searching goes on behind the inserted text: "aaa" with "a" to "aa" ends at six letters instead
  // of growing forever, and "aab" with "ab" to "b" gives "ab", which is not replaced again. An
  // empty search text changes nothing.
  for (const auto& [text, what, with, replaced] : {
           std::tuple<std::string, std::string, std::string, std::string>{"aaa", "a", "aa", "aaaaaa"},
           {"aab", "ab", "b", "ab"},
           {"{AB-CD}", "-", "", "{ABCD}"},
           {"tabBL1BL", "BL", "UI", "tabUI1UI"},
           {"abc", "", "x", "abc"},
       }) {
    std::string inPlace = text;
    StringUtils::Replace(inPlace, what, with);
    EXPECT_EQ(inPlace, replaced) << text;
  }
}

TEST(StringUtilsTest, ReplaceTakesTimeInProportionToTheText) {
  // 400,000 placeholders, 3.6 MB: in place, each hit would move the rest of the text.
  constexpr std::size_t kHits = 400000;
  std::string text;
  for (std::size_t n = 0; n < kHits; ++n) text += "{BaseURL}";
  const auto started = std::chrono::steady_clock::now();
  StringUtils::Replace(text, "{BaseURL}", "https://cdn.test/");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(2));  // a wide bound: the figure is the benchmark's
  addBenchFigure("Replace, 400,000 placeholders (3.6 MB)", took);
  // Each placeholder of 9 characters became 17, so 3.6 million characters grow to 6.8 million.
  EXPECT_EQ(text.size(), kHits * std::string("https://cdn.test/").size());
  EXPECT_TRUE(text.starts_with("https://cdn.test/https://cdn.test/"));
  EXPECT_EQ(text.find('{'), std::string::npos);
}

TEST(StringUtilsTest, SplittingAtOneSeparatorKeepsEmptyTokens) {
  // Two separators give three tokens, even when some are empty, but an empty text gives none at
  // all. An empty separator leaves the text whole.
  for (const auto& [text, separator, tokens] : {
           std::tuple<std::string, std::string, Tokens>{"a,b", ",", {"a", "b"}},
           {"a,,b", ",", {"a", "", "b"}},
           {",a", ",", {"", "a"}},
           {"a,", ",", {"a", ""}},
           {",", ",", {"", ""}},
           {"", ".", {}},
           {"5.3.1.470", ".", {"5", "3", "1", "470"}},
           {"a.", ".", {"a", ""}},
           {"a::b:c", "::", {"a", "b:c"}},
           {"abc", "", {"abc"}},
       }) {
    // This overload replaces the old content of its output.
    Tokens out = {"old"};
    EXPECT_EQ(StringUtils::SplitStrings(out, text, separator), static_cast<int>(tokens.size())) << text;
    EXPECT_EQ(out, tokens) << text;
  }
}

TEST(StringUtilsTest, SplittingAtSeveralSeparatorsCutsOnlyTheLastTokenAndAppends) {
  // The separators are tried one after another, and each cuts only the token that is last at that
  // moment. In "a;b,c" the comma leaves "c" as the last token, so the semicolon in "a;b" is never
  // looked at. In "a;b," the comma leaves only "a;b", which the semicolon then cuts.
  for (const auto& [text, tokens] : {
           std::pair<std::string, Tokens>{"a;b,c", {"a;b", "c"}},  // the first separator of the list wins
           {"a,b,c", {"a", "b", "c"}},
           {"a;b", {"a", "b"}},
           {"a,", {"a"}},         // a cut that leaves nothing adds nothing
           {"a;b,", {"a", "b"}},  // ... and the next separator looks again
           {"plain", {"plain"}},
       }) {
    // This overload keeps what the output held and returns only the number of tokens it added, so
    // the old entry is taken out before comparing.
    Tokens out = {"kept"};
    EXPECT_EQ(StringUtils::SplitStrings(out, text, Tokens{",", ";"}), static_cast<int>(tokens.size())) << text;
    out.erase(out.begin());
    EXPECT_EQ(out, tokens) << text;
  }
}

TEST(StringUtilsTest, JoiningTrimmingCaseAndQuoting) {
  EXPECT_EQ(StringUtils::CombineStrings({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(StringUtils::CombineStrings({"a"}, ", "), "a");
  EXPECT_EQ(StringUtils::CombineStrings({}, ", "), "");

  // The second argument of Trim is a set of characters, not a text to be matched as a whole; an
  // empty set trims nothing.
  const std::string blanks = " \t\r\n";
  EXPECT_EQ(StringUtils::Trim(" \tx y\n", blanks), "x y");
  EXPECT_EQ(StringUtils::Trim("   ", blanks), "");
  EXPECT_EQ(StringUtils::Trim("", blanks), "");
  EXPECT_EQ(StringUtils::Trim(" x ", ""), " x ");
  EXPECT_EQ(StringUtils::Trim("xxaxbxx", "x"), "axb");

  // Only ASCII letters change case, so the bytes of an umlaut stay intact.
  EXPECT_EQ(StringUtils::ToLower("ÀbC-Ü"), "Àbc-Ü");
  EXPECT_EQ(StringUtils::ToUpper("àBc-ü"), "àBC-ü");

  EXPECT_EQ(StringUtils::StdStringFromStringWithFormat("%s-%03d", "id", 7), "id-007");
  // Formatted text ends at 4095 characters; the rest is dropped without any sign in the result.
  EXPECT_EQ(StringUtils::StdStringFromStringWithFormat("%s", std::string(5000, 'x').c_str()).size(), 4095u);

  // The list is extended in place and returned as well. A comma is put only before later entries,
  // and a quote within an entry is doubled.
  std::string list;
  StringUtils::AppendQuotedString(list, "ab");
  EXPECT_EQ(StringUtils::AppendQuotedString(list, "it's"), "'ab','it''s'");
}

TEST(TextTest, CaseBlindComparisonFoldsOnlyAsciiLetters) {
  // "[" and "{" differ by the same single bit as "A" and "a", so a comparison that merely masked
  // this bit would wrongly call them equal.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"Content-Type", "content-TYPE", true},
      {"", "", true},
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {"Ü", "ü", false},
      {"[", "{", false},
  };
  for (const auto& [a, b, equal] : cases) EXPECT_EQ(equalIgnoringCase(a, b), equal) << a << " ~ " << b;
}

TEST(TextTest, Utf8AndHexDigitsAreReadStrictly) {
  for (const auto& [text, valid] : {std::pair<std::string, bool>{"", true},
                                    {"a\xC3\xA9", true},
                                    {"\xC3", false},
                                    {"\xFF", false},
                                    {"a\xE2\x82", false}}) {
    EXPECT_EQ(isValidUtf8(text), valid) << text;
  }
  EXPECT_EQ(hexDigitValue('0'), 0);
  EXPECT_EQ(hexDigitValue('f'), 15);
  EXPECT_EQ(hexDigitValue('A'), 10);
  // "g" and "/" are the direct neighbours of the ranges a to f and 0 to 9, where a bound that is
  // off by one would show.
  EXPECT_EQ(hexDigitValue('g'), -1);
  EXPECT_EQ(hexDigitValue('/'), -1);
}

TEST(StringUtilsTest, RegularExpressionsSearchAndReplaceInPerlSyntax) {
  EXPECT_FALSE(StringUtils::MatchRegularExpression("^hello$", "Hello", true));
  EXPECT_TRUE(StringUtils::MatchRegularExpression("^hello$", "Hello", false));
  EXPECT_TRUE(StringUtils::MatchRegularExpression("\\d+", "version 12 beta", true));  // a search, not a full match
  // A broken pattern matches nothing, not even a text identical to it.
  EXPECT_FALSE(StringUtils::MatchRegularExpression("(", "(", true));

  // In the replacement, "$&" is the match, "$1" and "${1}" are a group, "$`" and "$'" are the text
  // before and after the match, and "$$" is a dollar sign. Without a match the text comes back
  // unchanged, but a broken pattern gives an empty result, so a caller who writes it back loses
  // the text.
  for (const auto& [pattern, text, replacement, result] : {
           std::tuple<std::string, std::string, std::string, std::string>{"[0-9]+", "a1b22", "<$&>", "a<1>b<22>"},
           {"(\\w+)@(\\w+)", "me@host", "$2 at ${1}", "host at me"},
           {"b", "abc", "[$`|$']", "a[a|c]c"},
           {"x", "axb", "$$", "a$b"},
           {"none", "text", "y", "text"},
           {"[", "text", "y", ""},
       }) {
    EXPECT_EQ(StringUtils::ReplaceRegularExpression(pattern, text, replacement, true), result) << pattern;
  }
  EXPECT_EQ(StringUtils::ReplaceRegularExpression("A", "aA", "-", false), "--");
  // A pattern whose matching effort the library refuses to finish is a failure, not an exception.
  EXPECT_FALSE(StringUtils::MatchRegularExpression("(a*)*b", std::string(5000, 'a'), true));
}

TEST(StringUtilsTest, PackageVersionsReadTheirPartsAndCompareFieldByField) {
  // The nines show which parts are written: "5.3" sets two of them and leaves the others, so a
  // caller has to initialise the version first. A fifth number is ignored.
  StringUtils::PackageVersion version{9, 9, 9, 9};
  EXPECT_TRUE(StringUtils::GetPackageVersionFromPackageVersionString("5.3", version));
  EXPECT_EQ(std::tuple(version.major, version.minor, version.patch, version.build), std::tuple(5, 3, 9, 9));
  EXPECT_TRUE(StringUtils::GetPackageVersionFromPackageVersionString("1.2.3.4.5", version));
  EXPECT_EQ(std::tuple(version.major, version.minor, version.patch, version.build), std::tuple(1, 2, 3, 4));

  const StringUtils::PackageVersion low{5, 3, 1, 470};
  const StringUtils::PackageVersion high{5, 3, 1, 471};
  EXPECT_EQ(StringUtils::ComparePackageVersion(low, high), -1);
  EXPECT_EQ(StringUtils::ComparePackageVersion(high, low), 1);
  EXPECT_EQ(StringUtils::ComparePackageVersion(low, low), 0);
  // The fields are compared as signed numbers, so -1 comes before 0.
  EXPECT_EQ(StringUtils::ComparePackageVersion({-1, 0, 0, 0}, {0, 0, 0, 0}), -1);
}

TEST(StringUtilsTest, DottedVersionsCompareNumberByNumberAndTheLongerWinsATie) {
  // Each part is read as a number, also in hexadecimal: 0x1F is 31. A word counts as 0, and so
  // does the empty part after the last dot.
  EXPECT_EQ(StringUtils::GetVersionAsArray("1.0x1F.beta."), (std::vector<std::int64_t>{1, 31, 0, 0}));
  EXPECT_THAT(StringUtils::GetVersionAsArray(""), IsEmpty());
  // Numbers are compared, not characters, so 1.10 is newer than 1.9. If all shared parts are
  // equal, the longer version wins, even if it only adds zeros: "1.0.0" beats "1.0".
  for (const auto& [a, b, order] : {
           std::tuple<std::string, std::string, int>{"5.3.1.470", "5.3.1", 1},
           {"1.0", "1.0.0", -1},
           {"2", "2.0", -1},
           {"1.10", "1.9", 1},
           {"10", "9", 1},
           {"", "", 0},
           {"", "0", -1},
           {"1.beta", "1.0", 0},
           {"5.3.1.470", "5.3.1.470", 0},
           {"1.2", "1.10", -1},
           {"1.-1", "1.0", -1},
       }) {
    EXPECT_EQ(StringUtils::CompareNumericalVersionStrings(a, b), order) << a << " vs " << b;
    // Swapping the two versions has to turn the sign around, or sorting by this function would not
    // be reliable.
    EXPECT_EQ(StringUtils::CompareNumericalVersionStrings(b, a), -order) << b << " vs " << a;
  }
}

TEST(StringUtilsTest, GunzipInflatesOneGzipMemberAndRefusesAnythingElse) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += std::to_string(i % 7);  // many times its compressed size
  for (const std::string& plain : {std::string("hello, world"), big, std::string()}) {
    std::string out = "old";
    EXPECT_TRUE(StringUtils::GunzipString(deflated(plain, 31), out));
    EXPECT_EQ(out, plain);
  }

  std::string out;
  // Reading stops at the end of the first member, and whatever follows is ignored.
  EXPECT_TRUE(StringUtils::GunzipString(deflated("first", 31) + "trailing bytes", out));
  EXPECT_EQ(out, "first");

  const std::string gzipped = deflated(big, 31);
  // Half a member, zlib data without a gzip header and plain text all fail, and a failure empties
  // the output instead of keeping "old".
  for (const std::string& bad : {gzipped.substr(0, gzipped.size() / 2), deflated("zlib", 15), std::string("text")}) {
    out = "old";
    EXPECT_FALSE(StringUtils::GunzipString(bad, out));
    EXPECT_EQ(out, "");
  }
  out = "old";
  // Empty input is a success with an empty result, not a broken member.
  EXPECT_TRUE(StringUtils::GunzipString("", out));
  EXPECT_EQ(out, "");
}

// A limit bounds what is inflated: a member just past it fails as soon as it passes, and says why.
TEST(StringUtilsTest, GunzipStopsAtItsLimit) {
  const std::string bomb = standins::HttpReply::gzipBomb(64 * 1024 * 1024).body;
  const std::string exact = deflated(std::string(300'000, 'z'), 31);
  struct Case {
    // A reference avoids copying the large inputs; `bomb` and `exact` outlive the table.
    const std::string& compressed;
    std::size_t limit;
    bool inflated;
    bool overLimit;
  };
  // The limit itself is still allowed: 300,000 bytes pass at 300,000 and fail at 299,999. A limit
  // of 0 is a real limit and does not mean unlimited.
  for (const auto& [compressed, limit, inflated, overLimit] :
       {Case{bomb, 1 << 20, false, true}, Case{exact, 300'000, true, false}, Case{exact, 299'999, false, true},
        Case{exact, 0, false, true}}) {
    SCOPED_TRACE(limit);
    std::string out = "old";
    // Starting from the opposite of the expected answer shows that the call writes the flag both
    // on success and on failure.
    bool over = !overLimit;
    EXPECT_EQ(StringUtils::GunzipString(compressed, out, limit, &over), inflated);
    EXPECT_EQ(over, overLimit);
    // The one case that succeeds inflates to exactly its limit, which is why the limit can serve
    // as the expected size.
    EXPECT_EQ(out.size(), inflated ? limit : 0);
  }
  // A broken member is no limit's fault.
  bool over = true;
  std::string out;
  EXPECT_FALSE(StringUtils::GunzipString(exact.substr(0, exact.size() / 2), out, 1 << 20, &over));
  EXPECT_FALSE(over);
}

TEST(StringUtilsTest, QueryParametersAreTakenAsTheyStand) {
  std::map<std::string, std::string> params = {{"kept", "1"}};
  // A later value replaces an earlier one, so "a" ends as 3. A name with "=" and nothing after it
  // gets an empty value, while "c", which has no "=", is left out. Entries from before the call
  // stay.
  EXPECT_TRUE(StringUtils::GetURLQueryParamsList("p?a=1&b=&c&a=3", params));
  EXPECT_THAT(params, ElementsAre(Pair("a", "3"), Pair("b", ""), Pair("kept", "1")));

  params.clear();
  // Nothing is decoded. The query starts at the first "?", so the second one and the fragment stay
  // in the value of "y". A value ends at a further "=", which cuts "=d" from "x".
  EXPECT_TRUE(StringUtils::GetURLQueryParamsList("https://h/p?x=a%20b+c=d&y=1?z#frag", params));
  EXPECT_THAT(params, ElementsAre(Pair("x", "a%20b+c"), Pair("y", "1?z#frag")));

  params.clear();
  // A URL without a query succeeds and adds nothing; only an empty URL is refused.
  EXPECT_TRUE(StringUtils::GetURLQueryParamsList("https://h/p", params));
  EXPECT_THAT(params, IsEmpty());
  EXPECT_FALSE(StringUtils::GetURLQueryParamsList("", params));
}

TEST(ErrorUtilsTest, NewestComponentErrorComesFirst) {
  std::string list;
  TamselUtils::ErrorUtils::AddComponentError("P", 7, list);
  EXPECT_EQ(list, "P:7");
  // New entries go in front with a comma after them, so the list reads from the newest error to
  // the oldest.
  TamselUtils::ErrorUtils::AddComponentError("PS", 102, list);
  EXPECT_EQ(list, "PS:102,P:7");
  TamselUtils::ErrorUtils::AddComponentError("G", -3, list);
  EXPECT_EQ(list, "G:-3,PS:102,P:7");

  std::map<std::string, int> errors = {{"x", 1}};
  TamselUtils::ErrorUtils::ParseComponentError(list, errors);
  EXPECT_THAT(errors, ElementsAre(Pair("x", 1)));
}

}  // namespace
