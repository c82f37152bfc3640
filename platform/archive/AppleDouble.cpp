/*
 * Loads an AppleDouble file whole and turns its entries into extended attributes of the target.
 * After the header comes a table whose entries give an id, an offset and a length; the Finder
 * information entry can hold a block of further attributes behind its first 32 bytes. Offsets read
 * from the file are checked with fits() before use. Work stops at the first failure, and
 * attributes set by then stay.
 */
#include "platform/archive/AppleDouble.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "os/FileContents.h"

namespace archive {

namespace {

constexpr uint32_t kMagic = 0x00051607;
constexpr uint32_t kVersion = 0x00020000;
constexpr size_t kHeaderSize = 26;
constexpr size_t kEntrySize = 12;
constexpr uint32_t kResourceFork = 2;
constexpr uint32_t kFinderInfo = 9;
constexpr size_t kFinderInfoSize = 32;
constexpr uint32_t kAttributeMagic = 0x41545452;  // "ATTR"
constexpr size_t kAttributeHeaderSize = 36;       // after the Finder information and two bytes of padding
constexpr size_t kAttributeEntrySize = 11;
constexpr const char* kNamespace = "user.";

// The caller makes sure that the bytes exist; `count` is at most 4. Without the cast, a byte such
// as 0xFF could be sign-extended and overwrite the higher bits.
uint32_t bigEndian(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int index = 0; index < count; ++index) value = (value << 8) | static_cast<unsigned char>(bytes[at + index]);
  return value;
}

bool fits(const std::string& bytes, size_t at, size_t length) {
  // The first test keeps the subtraction from wrapping. Of 50 bytes, 10 at 40 fit, 11 do not, and
  // a start of 51 is refused.
  return at <= bytes.size() && length <= bytes.size() - at;
}

bool setAttribute(const std::string& target, const std::string& name, std::string_view value) {
  const std::string key = kNamespace + name;
  return ::setxattr(target.c_str(), key.c_str(), value.data(), value.size(), 0) == 0;
}

/// The attribute block that follows the Finder information.
bool applyAttributeBlock(const std::string& file, size_t start, size_t length, const std::string& target) {
  const size_t block = start + kFinderInfoSize + 2;
  // The headers need 32 + 2 + 36 = 70 bytes of the entry. The caller has checked that the entry
  // lies in the file, so they can be read without fits().
  if (length < kFinderInfoSize + 2 + kAttributeHeaderSize || bigEndian(file, block, 4) != kAttributeMagic) {
    return true;  // no attributes beyond the Finder information
  }
  const uint32_t count = bigEndian(file, block + 34, 2);
  size_t at = block + kAttributeHeaderSize;
  for (uint32_t index = 0; index < count; ++index) {
    if (!fits(file, at, kAttributeEntrySize)) return false;
    const uint32_t offset = bigEndian(file, at, 4);
    const uint32_t size = bigEndian(file, at + 4, 4);
    const size_t nameLength = static_cast<unsigned char>(file[at + 10]);
    // A value's offset counts from the start of the file, not of the block.
    if (nameLength == 0 || !fits(file, at + kAttributeEntrySize, nameLength) || !fits(file, offset, size)) {
      return false;
    }
    std::string name = file.substr(at + kAttributeEntrySize, nameLength);
    // The stored length may include a terminating zero.
    if (name.back() == '\0') name.pop_back();
    if (!setAttribute(target, name, std::string_view(file).substr(offset, size))) return false;
    // Rounds up to a multiple of four: an entry at 120 with a 10-byte name ends at 141, so the
    // next starts at 144.
    at = (at + kAttributeEntrySize + nameLength + 3) & ~size_t{3};
  }
  return true;
}

}  // namespace

bool applyAppleDouble(const std::string& appleDouble, const std::string& target) {
  const std::optional<std::string> file = os::readFile(appleDouble);
  if (!file || file->size() < kHeaderSize || bigEndian(*file, 0, 4) != kMagic || bigEndian(*file, 4, 4) != kVersion) {
    return false;
  }
  const uint32_t entries = bigEndian(*file, 24, 2);
  // Covers the whole table, so the loop reads its fields unchecked. The count has 16 bits, so the
  // product cannot overflow.
  if (!fits(*file, kHeaderSize, size_t{entries} * kEntrySize)) return false;
  for (uint32_t index = 0; index < entries; ++index) {
    const size_t at = kHeaderSize + index * kEntrySize;
    const uint32_t id = bigEndian(*file, at, 4);
    const uint32_t offset = bigEndian(*file, at + 4, 4);
    const uint32_t length = bigEndian(*file, at + 8, 4);
    if (!fits(*file, offset, length)) return false;
    const std::string_view data = std::string_view(*file).substr(offset, length);
    if (id == kResourceFork && length > 0 && !setAttribute(target, "com.apple.ResourceFork", data)) return false;
    if (id == kFinderInfo && length >= kFinderInfoSize) {
      const std::string_view info = data.substr(0, kFinderInfoSize);
      // Finder information of nothing but zeros is not set, yet the attribute block behind it is
      // still read.
      if (std::ranges::any_of(info, [](char c) { return c != 0; }) &&
          !setAttribute(target, "com.apple.FinderInfo", info)) {
        return false;
      }
      if (!applyAttributeBlock(*file, offset, length, target)) return false;
    }
  }
  return true;
}

}  // namespace archive
