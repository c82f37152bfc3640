#include "os/Volumes.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "os/FileContents.h"

namespace fs = std::filesystem;

namespace os {
namespace {

/// Replaces each `prefix` followed by `digits` digits of `base` by the byte that they give. The kernel writes
/// blanks and backslashes in mountinfo as "\040"; udev writes those of a label as "\x20".
std::string unescape(std::string_view text, std::string_view prefix, size_t digits, int base) {
  const auto isDigit = [base](char c) { return base == 8 ? c >= '0' && c <= '7' : std::isxdigit(c) != 0; };
  std::string plain;
  for (size_t i = 0; i < text.size();) {
    const std::string_view code = text.substr(std::min(text.size(), i + prefix.size()), digits);
    if (text.substr(i).starts_with(prefix) && code.size() == digits && std::ranges::all_of(code, isDigit)) {
      plain += static_cast<char>(std::stoi(std::string(code), nullptr, base));
      i += prefix.size() + digits;
    } else {
      plain += text[i++];
    }
  }
  return plain;
}

std::string unescapeOctal(std::string_view text) {
  return unescape(text, "\\", 3, 8);
}

std::vector<Mount> mounts() {
  std::vector<Mount> found;
  const auto table = readFile("/proc/self/mountinfo");
  if (!table) return found;
  std::istringstream lines(*table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    const auto separator = std::ranges::find(words, "-");
    if (words.size() < 5 || std::distance(separator, words.end()) < 3) continue;
    found.push_back({unescapeOctal(words[4]), unescapeOctal(*(separator + 2)), unescapeOctal(*(separator + 1))});
  }
  return found;
}

bool holds(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/") return true;
  return path.starts_with(mountPoint) && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// statfs(2) magic numbers of the file systems that fold case.
constexpr std::int64_t kCaseFolding[] = {
    0x4d44,      // FAT
    0x2011BAB0,  // exFAT
    0x5346544e,  // NTFS
    0x7366746e,  // NTFS (ntfs3)
    0x4244,      // HFS
    0x482b,      // HFS+
};

constexpr std::string_view kNetworkTypes[] = {"nfs",   "nfs4",       "cifs",        "smb3",          "smbfs", "afpfs",
                                              "9p",    "ceph",       "glusterfs",   "afs",           "ncpfs", "lustre",
                                              "davfs", "fuse.sshfs", "fuse.davfs2", "fuse.glusterfs"};

}  // namespace

std::optional<Mount> mountHolding(const std::string& path) {
  std::error_code error;
  const std::string resolved = fs::canonical(path, error).string();
  if (error) return std::nullopt;
  std::optional<Mount> best;
  for (Mount& mount : mounts()) {
    // Of two at one point, the later one covers the earlier.
    if (holds(mount.mountPoint, resolved) && (!best || mount.mountPoint.size() >= best->mountPoint.size())) {
      best = std::move(mount);
    }
  }
  return best;
}

std::string volumeName(const Mount& mount) {
  std::error_code error;
  const fs::path device = fs::canonical(mount.source, error);
  if (!error) {
    for (const auto& label : fs::directory_iterator("/dev/disk/by-label", error)) {
      std::error_code ignored;
      if (fs::canonical(label.path(), ignored) == device)
        return unescape(label.path().filename().string(), "\\x", 2, 16);
    }
  }
  if (mount.mountPoint != "/") return fs::path(mount.mountPoint).filename().string();
  return fs::path(mount.source).filename().string();
}

std::optional<bool> isCaseSensitive(const std::string& path) {
  struct statfs volume {};
  if (::statfs(path.c_str(), &volume) != 0) return std::nullopt;
  return std::ranges::count(kCaseFolding, static_cast<std::int64_t>(volume.f_type)) == 0;
}

bool isNetworkMount(const Mount& mount) {
  return std::ranges::count(kNetworkTypes, mount.type) > 0 || mount.source.find(":/") != std::string::npos ||
         mount.source.starts_with("//");
}

}  // namespace os
