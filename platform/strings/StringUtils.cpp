// The conversion half of StringUtils: encodings, numbers, GUIDs, Base64, URLs and C strings.

#include "platform/strings/StringUtils.h"

#include <sys/random.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>

#include "platform/logging/Log.h"
#include "platform/strings/Text.h"

namespace {

constexpr Log kLog = Log::utility("StringUtils");
constexpr char kHexDigits[] = "0123456789ABCDEF";

Log logTo(void* logger) {
  return kLog.to(static_cast<tamsel::AbstractLogger*>(logger));
}

std::string orEmpty(const char* text) {
  return text ? std::string(text) : std::string();
}

std::string toNFC(const std::string& text) {
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> composed(
      utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str())), &std::free);
  return composed ? std::string(reinterpret_cast<const char*>(composed.get())) : text;
}

/// The leading decimal number, clamped to the range of 64 bits.
std::int64_t readDecimal(const std::string& text) {
  return std::strtoll(text.c_str(), nullptr, 10);
}

bool hasHexPrefix(const std::string& text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

template <typename Output>
bool decodeBase64(const char* text, Output out) {
  bool ok = false;
  Base64Decode(text, text + std::strlen(text), out, ok);
  return ok;
}

}  // namespace

bool StringUtils::NativeToUTF8(const char* text, std::string& out, void* /*logger*/) {
  out = orEmpty(text);
  return true;
}

bool StringUtils::NativeToUTF8(const std::string& text, std::string& out, void* /*logger*/) {
  out = text;
  return true;
}

std::string StringUtils::NativeToUTF8(const std::string& text, void* /*logger*/) {
  return text;
}

bool StringUtils::UTF8ToNative(const char* text, std::string& out, void* /*logger*/) {
  out = orEmpty(text);
  return true;
}

bool StringUtils::UTF8ToNative(const std::string& text, std::string& out, void* /*logger*/) {
  out = text;
  return true;
}

std::string StringUtils::UTF8ToNative(const std::string& text, void* /*logger*/) {
  return text;
}

bool StringUtils::UTF8ToNFCNative(const char* text, std::string& out, void* logger) {
  return UTF8ToNFCNative(orEmpty(text), out, logger);
}

bool StringUtils::UTF8ToNFCNative(const std::string& text, std::string& out, void* /*logger*/) {
  out = toNFC(text);
  return true;
}

bool StringUtils::IsMultiByte(const std::wstring& text) {
  for (const wchar_t c : text) {
    if (static_cast<std::uint32_t>(c) >= 256) return true;
  }
  return false;
}

int StringUtils::UTF8ToInt(const std::string& text, void* /*logger*/) {
  const std::int64_t value = readDecimal(text);
  return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int StringUtils::NativeStringToInt(const std::string& text, void* logger) {
  return UTF8ToInt(text, logger);
}

std::int64_t StringUtils::UTF8ToLong(const std::string& text, void* /*logger*/) {
  return readDecimal(text);
}

std::int64_t StringUtils::NativeStringToLong(const std::string& text, void* /*logger*/) {
  if (text.empty()) return 0;
  return hasHexPrefix(text) ? std::strtoll(text.c_str(), nullptr, 16) : readDecimal(text);
}

bool StringUtils::IntToNativeString(int value, std::string& out, void* /*logger*/) {
  out = std::to_string(value);
  return true;
}

std::string StringUtils::IntToNativeString(int value) {
  return std::to_string(value);
}

std::string StringUtils::IntToUTF8(int value) {
  return std::to_string(value);
}

bool StringUtils::LongToNativeString(std::int64_t value, std::string& out) {
  out = std::to_string(value);
  return true;
}

std::string StringUtils::LongToUTF8(std::int64_t value) {
  return std::to_string(value);
}

bool StringUtils::DoubleToNativeString(double value, std::string& out) {
  out = fixedText(value, 6);
  return true;
}

bool StringUtils::PtrToNativeStr(const void* pointer, std::string& out, void* /*logger*/) {
  char text[2 + 2 * sizeof(void*) + 1];
  (void)std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(pointer));
  out = text;
  return true;
}

void* StringUtils::NativeStrToPtr(const std::string& text, void* logger) {
  const auto address = hasHexPrefix(text) ? static_cast<std::uintptr_t>(std::strtoull(text.c_str(), nullptr, 16))
                                          : static_cast<std::uintptr_t>(UTF8ToLong(text, logger));
  return reinterpret_cast<void*>(address);  // NOLINT(performance-no-int-to-ptr): the text holds an address
}

bool StringUtils::GUIDString(std::string& out) {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the variant of RFC 4122

  std::string guid;
  guid.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) guid += '-';
    guid += kHexDigits[bytes[i] >> 4];
    guid += kHexDigits[bytes[i] & 0x0F];
  }
  out = std::move(guid);
  return true;
}

std::string StringUtils::GUIDString() {
  std::string guid;
  GUIDString(guid);
  return guid;
}

bool StringUtils::GUIDToBase64(std::string& guid, void* logger) {
  std::string digits = guid;
  std::erase_if(digits, [](char c) { return c == '{' || c == '}' || c == '-'; });

  std::string bytes;
  for (std::size_t at = 0; at < digits.size(); at += 2) {
    bytes += static_cast<char>(std::strtoul(digits.substr(at, 2).c_str(), nullptr, 16));
  }
  std::string encoded;
  if (!EncodeDataInBase64(bytes.data(), static_cast<int>(bytes.size()), encoded)) {
    logTo(logger).warn("Failed to convert GUID to Base64");
    return false;
  }
  for (char& c : encoded) {
    if (c == '/') c = '_';
    if (c == '+') c = '-';
  }
  encoded.resize(encoded.size() - 2);  // the "==" that 16 bytes leave
  guid = std::move(encoded);
  return true;
}

std::string StringUtils::EncodeDataInBase64(const std::string& data) {
  std::string encoded;
  EncodeDataInBase64(data.data(), static_cast<int>(data.size()), encoded);
  return encoded;
}

bool StringUtils::EncodeDataInBase64(const char* data, int length, std::string& out, void* logger) {
  if (!data || length <= 0) {
    logTo(logger).warn("Invalid arguments to utilEncodeDataInBase64.");
    return false;
  }
  using StringUtilsBase64::kAlphabet;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  out.reserve(out.size() + (static_cast<std::size_t>(length) + 2) / 3 * 4);
  for (int at = 0; at < length; at += 3) {
    const int left = length - at;
    const unsigned bits = bytes[at] << 16 | (left > 1 ? bytes[at + 1] << 8 : 0) | (left > 2 ? bytes[at + 2] : 0);
    out += kAlphabet[bits >> 18 & 0x3F];
    out += kAlphabet[bits >> 12 & 0x3F];
    out += left > 1 ? kAlphabet[bits >> 6 & 0x3F] : '=';
    out += left > 2 ? kAlphabet[bits & 0x3F] : '=';
  }
  return true;
}

bool StringUtils::DecodeBase64Data(const char* text, int length, std::string& out, void* logger) {
  if (!text || length == 0) {
    logTo(logger).warn("Invalid arguments to utilDecodeBase64Data.");
    return false;
  }
  std::string decoded;
  if (!decodeBase64(text, std::back_inserter(decoded))) {
    logTo(logger).warn("Failed to decode from base 64.");
    return false;
  }
  out = std::move(decoded);
  return true;
}

bool StringUtils::DecodeBase64Data(const char* text, int length, unsigned char** bytes, int& size, void* logger) {
  std::string decoded;
  if (!DecodeBase64Data(text, length, decoded, logger)) return false;
  size = static_cast<int>(decoded.size());
  if (bytes && size > 0) {
    // The caller owns the array, and releases it with delete[].
    *bytes = new unsigned char[decoded.size()];  // NOLINT(cppcoreguidelines-owning-memory)
    std::memcpy(*bytes, decoded.data(), decoded.size());
  }
  return true;
}

bool StringUtils::GetURLEncodedString(std::string& text) {
  if (!isValidUtf8(text)) return false;
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alphanumeric || (c != '\0' && std::strchr("-._~!*'()", c))) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHexDigits[byte >> 4];
      encoded += kHexDigits[byte & 0x0F];
    }
  }
  text = std::move(encoded);
  return true;
}

bool StringUtils::GetURLDecodedString(std::string& text) {
  if (text.empty()) return true;
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const int high = text[at] == '%' && at + 2 < text.size() ? hexDigitValue(text[at + 1]) : -1;
    const int low = high >= 0 ? hexDigitValue(text[at + 2]) : -1;
    if (low < 0) {
      decoded += text[at];  // a "%" without two digits stays as it is
      continue;
    }
    decoded += static_cast<char>(high << 4 | low);
    at += 2;
  }
  if (!isValidUtf8(decoded)) return false;
  text = std::move(decoded);
  return true;
}

bool StringUtils::StringCopy(char* dest, int destSize, const char* src, int /*srcLength*/, void* logger) {
  if (!dest || !src) {
    logTo(logger).warn("srcPtr or dstPtr is NULL");
    return false;
  }
  if (destSize <= 0) {
    logTo(logger).warn("destination or source length is zero");
    return false;
  }
  const std::size_t room = static_cast<std::size_t>(destSize) - 1;
  const std::size_t length = strnlen(src, room + 1);
  const std::size_t copied = std::min(length, room);
  std::memcpy(dest, src, copied);
  dest[copied] = '\0';
  if (length <= room) return true;
  logTo(logger).warn("Failed to Copy SrcStr to DestStr, error: destination buffer is small");
  return false;
}

std::string StringUtils::GetLastErrorString(int code) {
  if (code == -1) code = errno;
  char buffer[256];
  const char* message = strerror_r(code, buffer, sizeof buffer);  // the GNU form, which returns the text
  return "Error " + std::to_string(code) + " " + message;
}
