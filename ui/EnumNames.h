#pragma once

#include <span>
#include <string>
#include <string_view>

/// One row of the words that a UI record's enumeration is written as and read from.
template <typename Enum>
struct EnumName {
  Enum value;
  const char* name;
};

/// The value whose word equals `text` exactly, or `fallback`.
template <typename Enum>
Enum enumFromName(std::span<const EnumName<Enum>> rows, std::string_view text, Enum fallback) {
  for (const EnumName<Enum>& row : rows)
    if (text == row.name) return row.value;
  return fallback;
}

/// The word of `value`, or `fallback` for a value without a row.
template <typename Enum>
std::string nameOfEnum(std::span<const EnumName<Enum>> rows, Enum value, const char* fallback) {
  for (const EnumName<Enum>& row : rows)
    if (row.value == value) return row.name;
  return fallback;
}

/// A flag as the UI records read it: true only for exactly "true".
inline bool isTrueText(std::string_view text) {
  return text == "true";
}
