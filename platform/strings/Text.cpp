#include "platform/strings/Text.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

std::string formatText(const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  std::string text = formatTextList(format, values);
  va_end(values);
  return text;
}

std::string formatTextList(const char* format, std::va_list values) {
  // Works on copies, so that the caller can use its list again.
  const auto print = [&](char* buffer, size_t size) {
    std::va_list copy;
    va_copy(copy, values);
    const int length = std::vsnprintf(buffer, size, format, copy);
    va_end(copy);
    return length < 0 ? 0 : static_cast<size_t>(length);
  };
  std::string text(print(nullptr, 0), '\0');
  print(text.data(), text.size() + 1);
  return text;
}

std::string fixedText(double value, int decimals) {
  char text[512];  // holds the largest double in full
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(text, end) : std::string();
}

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (utf8proc_ssize_t at = 0; at < std::ssize(text);) {
    utf8proc_int32_t character = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, std::ssize(text) - at, &character);
    if (length <= 0) return false;
    at += length;
  }
  return true;
}

int hexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  const auto lowered = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lowered(x) == lowered(y); });
}
