#pragma once

#include <minizip/zip.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/archive/LZMAHelper.h"

namespace zipfixture {

inline constexpr uint32_t kFile = 0100000;
inline constexpr uint32_t kFolder = 0040000;
inline constexpr uint32_t kLink = 0120000;

struct Entry {
  std::string name;
  std::string data;              // for a link its target
  uint32_t mode = kFile | 0644;  // type and permissions; 0 for an archive without Unix modes
  bool deflate = true;
  std::string localExtra;        // written as it stands
  std::optional<uint32_t> crc;   // stored as given instead of the data's
  bool encrypted = false;        // only flagged so
  std::optional<uint64_t> size;  // stored as the uncompressed size instead of the data's
};

inline Entry file(std::string name, std::string data, uint32_t permissions = 0644) {
  return {std::move(name), std::move(data), kFile | permissions};
}
inline Entry folder(std::string name, uint32_t permissions = 0755) {
  return {std::move(name), "", kFolder | permissions, false};
}
inline Entry linkEntry(std::string name, std::string target) {
  return {std::move(name), std::move(target), kLink | 0777, false};
}

/// The layout of an LZMA2 entry: a property byte, then the raw stream.
inline std::string lzma2(const std::string& data) {
  std::istringstream input(data);
  std::ostringstream output;
  TamselUtils::LZMAHelper::encodeStreamWithLZMA2(input, output);
  return output.str();
}

/// The same entry coded as the packages code it: LZMA2 data with its decoded size in the local extra field.
inline Entry lzma2(Entry entry) {
  if ((entry.mode & 0170000) == kFile || entry.mode == 0) {
    entry.localExtra = std::to_string(entry.data.size());
    entry.data = lzma2(entry.data);
  }
  return entry;
}

inline uint32_t crcOf(const std::string& data) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

/// An AppleDouble file that gives its file the extended attribute "user.com.x.tag" with the value "blue".
inline std::string appleDoubleWithTag() {
  // Header, two entries: the Finder information with an attribute block holding one attribute, and an empty fork.
  const auto be = [](uint32_t value, int size) {
    std::string text;
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) text += static_cast<char>(value >> shift);
    return text;
  };
  std::string attribute = be(0, 4) + be(0, 4) + be(0, 2) + be(10, 1) + std::string("com.x.tag\0", 10);
  while (attribute.size() % 4 != 2) attribute += '\0';
  const uint32_t infoOffset = 26 + 2 * 12;
  const uint32_t valueOffset = infoOffset + 32 + 2 + 36 + static_cast<uint32_t>(attribute.size());
  attribute.replace(0, 8, be(valueOffset, 4) + be(4, 4));
  const std::string block = std::string(32, '\0') + be(0, 2) + "ATTR" + be(0, 4) + be(0, 4) + be(0, 4) + be(0, 4) +
                            std::string(12, '\0') + be(0, 2) + be(1, 2) + attribute + "blue";
  return be(0x00051607, 4) + be(0x00020000, 4) + std::string(16, '\0') + be(2, 2) + be(9, 4) + be(infoOffset, 4) +
         be(static_cast<uint32_t>(block.size()), 4) + be(2, 4) + be(0, 4) + be(0, 4) + block;
}

/// Writes the archive with the zip interface; entries made by a Unix system.
inline bool writeZip(const std::string& path, const std::vector<Entry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const Entry& entry : entries) {
    zip_fileinfo info{};
    info.external_fa = static_cast<uLong>(entry.mode) << 16;
    const bool raw = entry.crc || entry.encrypted || entry.size;
    const int method = raw || !entry.deflate ? 0 : Z_DEFLATED;
    constexpr uLong kMadeByUnix = (3 << 8) | 20;
    ok = ok && zipOpenNewFileInZip4_64(
                   zip, entry.name.c_str(), &info, entry.localExtra.empty() ? nullptr : entry.localExtra.data(),
                   static_cast<uInt>(entry.localExtra.size()), nullptr, 0, nullptr, method, Z_DEFAULT_COMPRESSION, raw,
                   -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, entry.encrypted ? 1 : 0, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) == ZIP_OK;
    if (raw) {
      ok = ok && zipCloseFileInZipRaw64(zip, entry.size.value_or(entry.data.size()),
                                        entry.crc.value_or(crcOf(entry.data))) == ZIP_OK;
    } else {
      ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace zipfixture
