#include "prefstore/Base64Text.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kPadding = 64;

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return kPadding;
  return -1;
}

}  // namespace

std::back_insert_iterator<std::string> encodeBase64(std::string_view bytes,
                                                    std::back_insert_iterator<std::string> out) {
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                                static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) *out++ = kAlphabet[(group >> shift) & 0x3F];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = left == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    *out++ = '=';
  }
  return out;
}

bool decodeBase64(std::string_view text, std::string& out) {
  std::array<int, 4> group{};
  std::size_t filled = 0;
  for (const char c : text) {
    const int value = valueOf(c);
    if (value < 0) continue;
    if (value == kPadding && filled < 2) return false;
    group[filled++] = value;
    if (filled < 4) continue;
    filled = 0;
    const std::uint32_t bits = (group[0] << 18) | (group[1] << 12) | ((group[2] & 0x3F) << 6) | (group[3] & 0x3F);
    out.push_back(static_cast<char>(bits >> 16));
    if (group[2] != kPadding) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (group[2] != kPadding && group[3] != kPadding) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return filled == 0;
}
