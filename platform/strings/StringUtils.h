#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

/// The string helpers that every component uses. All are static, keep no state and take no lock: any thread may call
/// them. The trailing `logger`, when not null, is a tamsel::AbstractLogger that takes the function's log lines.
///
/// Text is UTF-8 everywhere, and so is the native encoding: the Native/UTF8 pairs copy, and only mark where text
/// enters or leaves the system's own strings.
class StringUtils {
public:
  // Encoding crossings; none fails. A null C string reads as "".

  static bool NativeToUTF8(const char* text, std::string& out, void* logger = nullptr);
  static bool NativeToUTF8(const std::string& text, std::string& out, void* logger = nullptr);
  static std::string NativeToUTF8(const std::string& text, void* logger = nullptr);
  static bool UTF8ToNative(const char* text, std::string& out, void* logger = nullptr);
  static bool UTF8ToNative(const std::string& text, std::string& out, void* logger = nullptr);
  static std::string UTF8ToNative(const std::string& text, void* logger = nullptr);
  /// `text` in Unicode Normalization Form C. Text that is not UTF-8 is copied as it is.
  static bool UTF8ToNFCNative(const char* text, std::string& out, void* logger = nullptr);
  static bool UTF8ToNFCNative(const std::string& text, std::string& out, void* logger = nullptr);
  /// Whether a character's code is 256 or above.
  static bool IsMultiByte(const std::wstring& text);

  // Numbers and pointers. A reader takes the number at the start of the text (white space, a sign, digits), and
  // gives 0 when there is none; a value outside its type is clamped to the type's range.

  static int UTF8ToInt(const std::string& text, void* logger = nullptr);
  static int NativeStringToInt(const std::string& text, void* logger = nullptr);
  static std::int64_t UTF8ToLong(const std::string& text, void* logger = nullptr);
  /// Also reads hexadecimal after "0x" or "0X".
  static std::int64_t NativeStringToLong(const std::string& text, void* logger = nullptr);

  static bool IntToNativeString(int value, std::string& out, void* logger = nullptr);
  static std::string IntToNativeString(int value);
  static std::string IntToUTF8(int value);
  static bool LongToNativeString(std::int64_t value, std::string& out);
  static std::string LongToUTF8(std::int64_t value);
  /// Six digits after the point: "1.500000".
  static bool DoubleToNativeString(double value, std::string& out);
  /// "0x" and lower-case hexadecimal digits, "0x0" for null. NativeStrToPtr reads it back.
  static bool PtrToNativeStr(const void* pointer, std::string& out, void* logger = nullptr);
  /// Hexadecimal after "0x" (either case), else as UTF8ToLong reads it.
  static void* NativeStrToPtr(const std::string& text, void* logger = nullptr);

  // GUIDs: 36 characters, upper-case hexadecimal in groups of 8-4-4-4-12, without braces.

  /// A new random GUID. Always true.
  static bool GUIDString(std::string& out);
  static std::string GUIDString();
  /// Replaces a GUID by its 22 characters of URL-safe Base64 without padding; false, and `guid` kept, when nothing
  /// is left of it without braces and hyphens.
  static bool GUIDToBase64(std::string& guid, void* logger = nullptr);

  // Base64, standard alphabet, "=" padding, no line breaks.

  /// Appends the encoding of `length` bytes to `out`. False for no data.
  static bool EncodeDataInBase64(const char* data, int length, std::string& out, void* logger = nullptr);
  /// The encoding of all of `data`; "" (with the same warning) for none.
  static std::string EncodeDataInBase64(const std::string& data);
  /// Decodes `text` up to its NUL (`length` must only be non-zero), skipping what Base64Decode skips. On failure
  /// `out` is kept.
  static bool DecodeBase64Data(const char* text, int length, std::string& out, void* logger = nullptr);
  /// The same into a new array for the caller to release with delete[]; none for zero bytes. On failure neither
  /// `bytes` nor `size` is written.
  static bool DecodeBase64Data(const char* text, int length, unsigned char** bytes, int& size, void* logger = nullptr);

  // URLs; both work in place and keep the text when the result would not be UTF-8.

  /// Percent-encodes every byte except A-Z a-z 0-9 and - . _ ~ ! * ' ( ).
  static bool GetURLEncodedString(std::string& text);
  /// Decodes every "%" with two hexadecimal digits; any other "%", and "+", stay as they are.
  static bool GetURLDecodedString(std::string& text);

  // C strings and system errors.

  /// Copies `src` into `dest`, always terminated; false when it had to be cut. `srcLength` is not used.
  static bool StringCopy(char* dest, int destSize, const char* src, int srcLength, void* logger = nullptr);
  /// "Error 2 No such file or directory"; -1 stands for the calling thread's errno.
  static std::string GetLastErrorString(int code);

  // Splitting, joining, replacing, trimming.

  /// Replaces every occurrence of `what`, never searching inserted text again. An empty `what` changes nothing.
  static void Replace(std::string& text, const std::string& what, const std::string& with);
  /// Clears `tokens` and cuts `text` at every `separator`, keeping empty tokens; none for an empty text. An empty
  /// separator gives the whole text as one token.
  static int SplitStrings(std::vector<std::string>& tokens, const std::string& text, const std::string& separator);
  /// Appends to `tokens`: the last token is cut, again and again, at the first separator of the list that it holds.
  /// Returns the number of tokens added. Empty separators are passed over.
  static int SplitStrings(std::vector<std::string>& tokens, const std::string& text,
                          const std::vector<std::string>& separators);
  static std::string CombineStrings(const std::vector<std::string>& items, const std::string& separator);
  /// Without leading and trailing bytes that are in `characters`.
  static std::string Trim(const std::string& text, const std::string& characters);
  /// ASCII letters only; every other byte stays.
  static std::string ToLower(const std::string& text);
  static std::string ToUpper(const std::string& text);
  /// printf into a string of at most 4095 characters.
  [[gnu::format(printf, 1, 2)]] static std::string StdStringFromStringWithFormat(const char* format, ...);
  /// Appends "," unless `list` is empty, then `value` in single quotes with its own quotes doubled.
  static std::string& AppendQuotedString(std::string& list, const std::string& value);

  // Regular expressions, Perl syntax, compiled on every call. An invalid pattern, or a match too costly to finish,
  // gives false or "".

  /// Whether `pattern` matches somewhere in `text`.
  static bool MatchRegularExpression(const std::string& pattern, const std::string& text, bool caseSensitive);
  /// `text` with every match replaced; `replacement` knows $&, $1 to $9, ${n}, $`, $' and $$.
  static std::string ReplaceRegularExpression(const std::string& pattern, const std::string& text,
                                              const std::string& replacement, bool caseSensitive);

  // Versions.

  /// The first four parts of a dotted version, as in 5.3.1.470.
  struct PackageVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::int64_t build = 0;
  };

  /// Reads the parts that the text has; the other fields keep their values. Always true.
  static bool GetPackageVersionFromPackageVersionString(const std::string& text, PackageVersion& version);
  /// -1, 0 or 1, field by field.
  static int ComparePackageVersion(const PackageVersion& a, const PackageVersion& b);
  /// One number per dotted part, each read as NativeStringToLong reads it; none for an empty text.
  static std::vector<std::int64_t> GetVersionAsArray(const std::string& text);
  /// 1 when `a` is the higher version, -1 when the lower, 0 when equal. On an equal prefix the version with more
  /// parts is the higher: "1.0" is lower than "1.0.0".
  static int CompareNumericalVersionStrings(const std::string& a, const std::string& b);

  // Compressed and URL text.

  /// Inflates the first gzip member of `compressed`, to at most `limit` bytes: a member that inflates to more fails
  /// as soon as it passes the limit, and sets `overLimit` when given. On failure `plain` is empty. An empty input is
  /// true.
  static bool GunzipString(const std::string& compressed, std::string& plain,
                           std::size_t limit = std::numeric_limits<std::size_t>::max(), bool* overLimit = nullptr);
  /// Adds the query's name=value pairs to `params`, as they stand (no decoding). False only for an empty URL.
  static bool GetURLQueryParamsList(const std::string& url, std::map<std::string, std::string>& params);
};

namespace StringUtilsBase64 {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// The 6-bit value of a Base64 character; 0 for a character outside the alphabet.
constexpr std::array<unsigned char, 256> kValues = [] {
  std::array<unsigned char, 256> values{};
  for (unsigned char value = 0; value < 64; ++value) values[static_cast<unsigned char>(kAlphabet[value])] = value;
  return values;
}();

/// Whether the decoder takes `c` at all: "+", "/" and "0" to "z". Everything else (line breaks, blanks) is skipped.
constexpr bool isTaken(unsigned char c) {
  return c == '+' || c == '/' || (c >= '0' && c <= 'z');
}

}  // namespace StringUtilsBase64

/// Decodes Base64 characters from [first, last) into bytes at `out`, leniently: it skips what it does not take, goes
/// on after padding (so joined encodings decode as joined bytes), and reads a taken character outside the alphabet
/// as 0. `ok` is false for "=" first or second in a group, for "=" third but not fourth, and for an unfinished last
/// group; the bytes decoded until then stay written.
template <typename InputIt, typename OutputIt>
void Base64Decode(InputIt first, InputIt last, OutputIt out, bool& ok) {
  ok = true;
  unsigned char group[4];
  int taken = 0;
  for (; first != last; ++first) {
    const auto c = static_cast<unsigned char>(*first);
    if (!StringUtilsBase64::isTaken(c)) continue;
    group[taken++] = c;
    if (taken < 4) continue;
    taken = 0;
    if (group[0] == '=' || group[1] == '=' || (group[2] == '=' && group[3] != '=')) {
      ok = false;
      return;
    }
    const auto value = [&](int i) { return static_cast<unsigned>(StringUtilsBase64::kValues[group[i]]); };
    const unsigned bits = value(0) << 18 | value(1) << 12 | value(2) << 6 | value(3);
    *out++ = static_cast<char>(bits >> 16);
    if (group[2] != '=') *out++ = static_cast<char>(bits >> 8 & 0xFF);
    if (group[3] != '=') *out++ = static_cast<char>(bits & 0xFF);
  }
  if (taken != 0) ok = false;
}
