#include "prefstore/MachineSignature.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "os/Settings.h"
#include "platform/strings/StringUtils.h"
#include "prefstore/MachineIdentity.h"

namespace {

constexpr std::size_t kSignatureLength = 32;
constexpr std::size_t kHeaderLength = 4;
constexpr std::size_t kDigestPartLength = 14;
constexpr std::size_t kBlock = 64;
constexpr std::size_t kLengthOffset = 56;

constexpr std::uint32_t kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr std::uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

std::uint32_t rotateLeft(std::uint32_t value, std::uint32_t count) {
  return (value << count) | (value >> (32 - count));
}

void compress(std::uint32_t (&state)[4], const std::uint32_t (&words)[16]) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (std::uint32_t i = 0; i < 64; ++i) {
    std::uint32_t f = 0;
    std::uint32_t g = 0;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const std::uint32_t next = d;
    d = c;
    c = b;
    b = b + rotateLeft(a + f + kSines[i] + words[g], kShifts[i]);
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void writeDigestPart(char* at, std::string_view text) {
  const auto digest = signatureDigest(text);
  std::string encoded;
  StringUtils::EncodeDataInBase64(reinterpret_cast<const char*>(digest.data()), static_cast<int>(digest.size()),
                                  encoded);
  std::memcpy(at, encoded.data(), kDigestPartLength);
}

void writeRandomDigits(char* at, std::size_t count) {
  std::minstd_rand random(static_cast<unsigned>(std::time(nullptr)));
  unsigned number = 0;
  for (std::size_t i = 0; i < count; ++i) {
    while (number == 0) number = static_cast<unsigned>(random());
    at[i] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
}

/// Exactly `length` characters of a setting, padded with '0' when it is short.
std::string fitted(std::string text, std::size_t length) {
  text.resize(length, '0');
  return text;
}

}  // namespace

std::array<std::uint8_t, 16> signatureDigest(std::string_view bytes) {
  const auto count = static_cast<std::uint32_t>(bytes.size());
  std::vector<std::uint8_t> message(bytes.begin(), bytes.end());
  message.push_back(0x80);
  while (message.size() % kBlock != kLengthOffset) message.push_back(0);
  message.resize(message.size() + 8, 0);

  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const std::uint64_t bits = static_cast<std::uint64_t>(count) << 3;
  for (std::size_t block = 0; block < message.size(); block += kBlock) {
    std::uint32_t words[16];
    for (std::size_t j = 0; j < 16; ++j) {
      const std::uint8_t* at = &message[block + 4 * j];
      words[j] = std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
    }
    if (block + kBlock == message.size()) {
      words[14] = static_cast<std::uint32_t>(bits);
      words[15] = static_cast<std::uint32_t>(bits >> 32);
    }
    compress(state, words);
  }

  std::array<std::uint8_t, 16> digest{};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
  }
  return digest;
}

bool GenerateMachineSignature(char* signature) {
  std::memset(signature, 0, kSignatureLength + 1);
  const auto settings = os::settings();
  const std::string placeholder = settings->signaturePlaceholder;
  const auto mac = machineMacAddress();
  const auto serial = machineSerial();

  if (!mac && !serial) {
    std::memcpy(signature, fitted(settings->signatureFallbackPrefix, kHeaderLength).data(), kHeaderLength);
    writeRandomDigits(signature + kHeaderLength, kSignatureLength - kHeaderLength);
    return true;
  }

  std::string macText = placeholder;
  if (mac) {
    char text[13];
    (void)std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", (*mac)[0], (*mac)[1], (*mac)[2], (*mac)[3],
                        (*mac)[4], (*mac)[5]);
    macText = text;
  }
  std::memcpy(signature, fitted(settings->signatureHeader, kHeaderLength).data(), kHeaderLength);
  writeDigestPart(signature + kHeaderLength, macText);
  writeDigestPart(signature + kHeaderLength + kDigestPartLength, serial.value_or(placeholder));
  return true;
}
