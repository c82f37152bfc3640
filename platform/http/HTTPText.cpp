#include "platform/http/HTTPText.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <random>

namespace TamselUtils::HTTPText {

std::string newIdentifier() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::random_device source;
  std::array<unsigned char, 16> bytes{};
  for (auto& byte : bytes) byte = static_cast<unsigned char>(source());
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

std::optional<std::string> gunzip(std::string_view compressed) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string inflated;
  std::array<char, 16384> chunk{};
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    inflated.append(chunk.data(), chunk.size() - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // the data ended before the stream did
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return inflated;
}

std::string maskBearerToken(std::string_view url) {
  static constexpr std::string_view kName = "bearer_token=";
  std::string masked(url);
  for (size_t at = masked.find(kName); at != std::string::npos; at = masked.find(kName, at + 1)) {
    const size_t value = at + kName.size();
    const size_t end = masked.find_first_of("&#", value);
    masked.replace(value, (end == std::string::npos ? masked.size() : end) - value, "****");
  }
  return masked;
}

int toInt(std::string_view text) {
  return std::atoi(std::string(text).c_str());
}

}  // namespace TamselUtils::HTTPText
