#include "platform/strings/Text.h"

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
