#include "platform/system/FileHelpers.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "os/FileContents.h"
#include "os/Root.h"

namespace fs = std::filesystem;

namespace TamselUtils::files {
namespace {

bool isValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::optional<std::string> appendPath(std::string base, const std::string& component) {
  if (base.empty() || component.empty()) return std::nullopt;
  if (!base.ends_with('/')) base += '/';
  const auto start = component.find_first_not_of('/');
  if (start != std::string::npos) base += component.substr(start);
  return base;
}

bool pathExists(const std::string& path) {
  struct stat item {};
  return !path.empty() && ::stat(path.c_str(), &item) == 0;
}

bool isFolder(const std::string& path) {
  struct stat item {};
  return !path.empty() && ::stat(path.c_str(), &item) == 0 && S_ISDIR(item.st_mode);
}

std::optional<std::string> loadText(const std::string& path) {
  auto text = os::readFile(path);
  if (!text || !isValidUtf8(*text)) return std::nullopt;
  return text;
}

bool writeText(const std::string& path, const std::string& content) {
  return !path.empty() && os::writeFileAtomically(path, content);
}

bool deleteFile(const std::string& path) {
  if (!pathExists(path)) {
    struct stat link {};
    return ::lstat(path.c_str(), &link) != 0 || ::unlink(path.c_str()) == 0;
  }
  return std::remove(path.c_str()) == 0;
}

bool createFolders(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return isFolder(path);
}

std::string userProductFolder() {
  const std::string folder = os::homeFolder() + "/Library/Application Support/Norvu/Tamsel";
  if (!isFolder(folder) && createFolders(folder)) ::chmod(folder.c_str(), 0755);
  return folder;
}

std::string guidString() {
  std::array<std::uint8_t, 16> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return "";
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  std::string text;
  constexpr const char* kDigits = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string toLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string replaceAll(std::string text, const std::string& search, const std::string& replacement) {
  if (search.empty()) return text;
  for (size_t at = text.find(search); at != std::string::npos; at = text.find(search, at + replacement.size())) {
    text.replace(at, search.size(), replacement);
  }
  return text;
}

}  // namespace TamselUtils::files
