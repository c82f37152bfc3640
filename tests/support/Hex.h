#pragma once

#include <cstddef>
#include <string>

/// `size` bytes as lower-case hexadecimal, two digits a byte.
inline std::string lowerHex(const void* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* byte = static_cast<const unsigned char*>(bytes);
  std::string text;
  text.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) text += {kDigits[byte[i] >> 4], kDigits[byte[i] & 15]};
  return text;
}
