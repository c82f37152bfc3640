// Text, numbers, hexadecimal and Base64 text of the store's native utilities.
#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "include/vesk_native.h"
#include "platform/strings/StringUtils.h"
#include "platform/strings/Text.h"
#include "prefstore/StoreLog.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

/// The value of an upper-case hex digit, or -1.
int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace

bool utilGetStringFromNativeString(const char* text, std::string& out) {
  out = text ? text : "";
  return true;
}

bool utilGetNativeStringFromString(const std::string& text, std::string& out) {
  out = text;
  return true;
}

bool utilGetNativeStringFromArray(const char* text, std::string& out) {
  return utilGetStringFromNativeString(text, out);
}

bool utilGetNFCNativeStringFromArray(const char* text, std::string& out) {
  if (!text) return utilGetStringFromNativeString(text, out);
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> composed(
      utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(text)), &std::free);
  out = composed ? reinterpret_cast<const char*>(composed.get()) : text;
  return true;
}

bool utilGetNativeStringFromInt(int value, std::string& out) {
  out = formatText("%d", value);
  return true;
}

bool utilGetNativeStringFromLong(long value, std::string& out) {
  out = formatText("%ld", value);
  return true;
}

bool utilGetStringFromLongLong(long long value, std::string& out) {
  out = formatText("%lld", value);
  return true;
}

int utilGetIntFromString(const std::string& text) {
  return std::atoi(text.c_str());
}

int utilGetIntFromNativeString(const std::string& text) {
  return utilGetIntFromString(text);
}

long long utilGetLongLongFromString(const std::string& text) {
  return std::atoll(text.c_str());
}

int utilStringCompareCaseInsensitive(const char* first, const char* second) {
  return ::strcasecmp(first, second);
}

bool utilStrCpy(char* destination, int destinationSize, const char* source, int /*sourceLength*/) {
  if (!destination || !source) {
    storeLog().logError(kNativeModule, "srcPtr or dstPtr is NULL");
    return false;
  }
  if (destinationSize <= 0) {
    storeLog().logError(kNativeModule, "destination or source length is zero");
    return false;
  }
  const std::size_t length = std::strlen(source);
  const std::size_t copied = std::min(length, static_cast<std::size_t>(destinationSize) - 1);
  std::memcpy(destination, source, copied);
  destination[copied] = '\0';
  if (length < static_cast<std::size_t>(destinationSize)) return true;
  storeLog().logError(kNativeModule, "Failed to Copy SrcStr to DestStr, error: destination buffer is small");
  return false;
}

bool mergeStringLists(std::vector<std::string>& target, std::vector<std::string>& source) {
  if (source.empty()) return false;
  const std::size_t before = target.size();
  for (const std::string& item : source) {
    if (std::ranges::find(target, item) == target.end()) target.push_back(item);
  }
  return target.size() > before;
}

bool utilChar2Hex(unsigned char byte, char* out) {
  out[0] = kHexDigits[byte >> 4];
  out[1] = kHexDigits[byte & 0x0F];
  out[2] = '\0';
  return true;
}

void utilHex2Char(const char* text, unsigned char& out) {
  out = 0;
  for (int i = 0; i < 2; ++i) {
    const int value = hexValue(text[i]);
    if (value < 0) return;
    out = static_cast<unsigned char>(out * 16 + value);
  }
}

bool utilCharStr2HexStr(const unsigned char* bytes, char* out, int count) {
  out[0] = '\0';
  for (int i = 0; i < count; ++i) utilChar2Hex(bytes[i], out + 2 * i);
  return true;
}

void utilHexStr2CharStr(const char* hex, unsigned char* out, int count) {
  for (int i = 0; i < count; ++i) utilHex2Char(hex + 2 * i, out[i]);
}

std::back_insert_iterator<std::string> Base64Encode(const unsigned char* first, const unsigned char* last,
                                                    std::back_insert_iterator<std::string> out) {
  if (first == last) return out;
  std::string encoded;
  StringUtils::EncodeDataInBase64(reinterpret_cast<const char*>(first), static_cast<int>(last - first), encoded);
  return std::copy(encoded.begin(), encoded.end(), out);
}

bool utilEncodeDataInBase64(const char* data, int length, std::string& out) {
  if (!data || length == 0) {
    storeLog().logInfo(kNativeModule, "Invalid arguments to utilEncodeDataInBase64.");
    return false;
  }
  // The bytes up to the first zero byte, whatever the length says.
  if (const std::size_t bytes = std::strlen(data); bytes > 0) {
    StringUtils::EncodeDataInBase64(data, static_cast<int>(bytes), out);
  }
  return true;
}

bool utilDecodeBase64Data(const char* text, int length, std::string& out) {
  if (!text || length == 0) {
    storeLog().logInfo(kNativeModule, "Invalid arguments to utilDecodeBase64Data.");
    return false;
  }
  std::string decoded;
  bool decodedWell = false;
  Base64Decode(text, text + std::strlen(text), std::back_inserter(decoded), decodedWell);
  if (!decodedWell) {
    storeLog().logInfo(kNativeModule, "Failed to decode from base 64.");
    return false;
  }
  out = std::move(decoded);
  return true;
}
