#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

/// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string formatText(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string formatTextList(const char* format, std::va_list values);

/// `value` with `decimals` digits after a point, as "%.*f" would write it in the C locale, whatever the process's.
std::string fixedText(double value, int decimals);

/// Whether `text` is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view text);

/// The value of a hexadecimal digit of either case, or -1.
int hexDigitValue(char digit);

/// Whether `a` and `b` are the same but for the case of ASCII letters.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The two spellings of a flag in messages.

constexpr const char* trueOrFalse(bool value) {
  return value ? "true" : "false";
}

constexpr const char* oneOrZero(bool value) {
  return value ? "1" : "0";
}
