#pragma once

#include <cstdarg>
#include <string>

/// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string formatText(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string formatTextList(const char* format, std::va_list values);

/// `value` with `decimals` digits after a point, as "%.*f" would write it in the C locale, whatever the process's.
std::string fixedText(double value, int decimals);

// The two spellings of a flag in messages.

constexpr const char* trueOrFalse(bool value) {
  return value ? "true" : "false";
}

constexpr const char* oneOrZero(bool value) {
  return value ? "1" : "0";
}
