#include <sys/stat.h>
#include <sys/vfs.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "os/BundleInfo.h"
#include "os/FileContents.h"
#include "os/Owned.h"
#include "os/Root.h"
#include "os/Volumes.h"
#include "platform/files/FileUtils.h"
#include "platform/files/PathText.h"
#include "platform/files/SwitchToLoginUser.h"
#include "platform/strings/Text.h"

namespace fs = std::filesystem;

namespace TamselUtils {
namespace {

// Folders of the system that no deletion may take, as they stand and under the product's root.
constexpr const char* kSystemPaths[] = {"/Applications", "/Library", "/Library/Application Support",
                                        "/System",       "/Users",   "/usr",
                                        "/var",          "/bin",     "/sbin",
                                        "/etc",          "/private", "/usr/local"};

bool isSeparator(char character) {
  return character == '/' || character == '\\';
}

char lowered(char character) {
  return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

/// The mount point of the volume that holds `path`, looking at the nearest existing folder above a missing one.
std::optional<os::Mount> mountOf(std::string path) {
  for (;;) {
    if (path.empty() || !path.starts_with('/')) return std::nullopt;
    struct stat item {};
    if (::stat(path.c_str(), &item) == 0) return os::mountHolding(path);
    if (errno != ENOENT && errno != ENAMETOOLONG) return std::nullopt;
    const size_t slash = path.find_last_of('/');
    path = slash == 0 ? (path == "/" ? "" : "/") : path.substr(0, slash);
  }
}

bool isLink(const std::string& path) {
  struct stat item {};
  return ::lstat(path.c_str(), &item) == 0 && S_ISLNK(item.st_mode);
}

/// Walks the folder; `take` gets each entry's relative path and whether it is a folder.
template <typename Take>
void walk(const std::string& folder, bool recursive, Take take) {
  std::error_code error;
  if (recursive) {
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      std::error_code ignored;
      take(it->path().lexically_relative(folder).string(), it->is_directory(ignored));
    }
    return;
  }
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    take(it->path().filename().string(), it->is_directory(ignored));
  }
}

std::string joined(const std::string& folder, const std::string& relative) {
  std::string path = folder;
  FileUtils::AppendPath(path, relative);
  return path;
}

void appendUtf8(std::string& text, utf8proc_int32_t character) {
  utf8proc_uint8_t encoded[4];
  text.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(utf8proc_encode_char(character, encoded)));
}

/// Text that is not UTF-8: UTF-16 when it starts with a byte-order mark, else Latin-1.
std::string detectedText(std::string_view bytes) {
  std::string text;
  const bool little = bytes.starts_with("\xFF\xFE");
  if (little || bytes.starts_with("\xFE\xFF")) {
    const auto unit = [&](size_t at) {
      const auto low = static_cast<unsigned char>(bytes[at + (little ? 0 : 1)]);
      const auto high = static_cast<unsigned char>(bytes[at + (little ? 1 : 0)]);
      return static_cast<utf8proc_int32_t>(high << 8 | low);
    };
    for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
      utf8proc_int32_t character = unit(at);
      if (character >= 0xD800 && character < 0xDC00 && at + 3 < bytes.size()) {
        const utf8proc_int32_t next = unit(at + 2);
        if (next >= 0xDC00 && next < 0xE000) {
          character = 0x10000 + ((character - 0xD800) << 10) + (next - 0xDC00);
          at += 2;
        }
      }
      appendUtf8(text, utf8proc_codepoint_valid(character) ? character : 0xFFFD);
    }
    return text;
  }
  for (const char byte : bytes) appendUtf8(text, static_cast<unsigned char>(byte));
  return text;
}

bool loadBytes(const std::string& path, std::uint64_t maxBytes, std::vector<unsigned char>& bytes) {
  bytes.clear();
  const auto file = os::openRegularFileToRead(path);
  if (!file) return false;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return true;
  const long end = std::ftell(file.get());
  std::rewind(file.get());
  if (end <= 0) return true;
  const std::uint64_t wanted = std::min<std::uint64_t>(static_cast<std::uint64_t>(end), maxBytes);
  // Reads stop below 2 GiB; more than that is a failure, never an empty success.
  if (wanted > INT_MAX) return false;
  const auto size = static_cast<size_t>(wanted);
  bytes.resize(size);
  bytes.resize(std::fread(bytes.data(), 1, size, file.get()));
  return true;
}

}  // namespace

bool FileUtils::RemoveSeparatorAtEnd(std::string& path) {
  if (path.empty()) return false;
  while (path.ends_with('/')) path.pop_back();
  return true;
}

bool FileUtils::ConvertPathToOSPath(std::string& path) {
  std::ranges::replace(path, '\\', '/');
  path = files::standardizedPath(path);
  return true;
}

bool FileUtils::getAbsoluteFilePath(const std::string& path, std::string& absolute) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  absolute = resolved ? resolved.get() : path;
  return resolved != nullptr;
}

bool FileUtils::GetParentDirectory(std::string& path) {
  if (path.empty()) return false;
  // dirname(3) by text: trailing separators go, then the last name with the separators before it.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) {
    path = ".";
    return true;
  }
  while (cut > 0 && path[cut - 1] == '/') --cut;
  path.resize(cut == 0 ? 1 : cut);
  return true;
}

bool FileUtils::AppendPath(std::string& base, const std::string& component, void*) {
  if (base.empty() || component.empty()) return false;
  if (!base.ends_with('/')) base += '/';
  base.append(component, std::min(component.find_first_not_of('/'), component.size()));
  return true;
}

bool FileUtils::GetFileNameFromPath(const std::string& path, std::string& name, void*) {
  if (const size_t slash = path.rfind('/'); slash != std::string::npos) name = path.substr(slash + 1);
  return true;
}

std::string FileUtils::RenameExtension(const std::string& path, const std::string& extension) {
  const size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  const size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot >= nameStart;
  return (hasExtension ? path.substr(0, dot) : path) + extension;
}

std::string FileUtils::GetRelativePath(const std::string& base, const std::string& path) {
  if (path.size() <= base.size()) return "";
  size_t at = 0;
  size_t inBase = 0;
  for (;;) {
    while (inBase < base.size() && isSeparator(base[inBase])) ++inBase;
    while (at < path.size() && isSeparator(path[at])) ++at;
    if (inBase == base.size()) break;
    // One component of the base against one of the path, whole.
    while (inBase < base.size() && !isSeparator(base[inBase])) {
      if (at == path.size() || lowered(base[inBase]) != lowered(path[at])) return "";
      ++inBase;
      ++at;
    }
    if (at < path.size() && !isSeparator(path[at])) return "";
  }
  return path.substr(at);
}

std::string FileUtils::GetUniquifiedFileInDirectory(const std::string& folder, const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  const std::string stem = fileName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : fileName.substr(dot);
  std::string candidate = joined(folder, fileName);
  for (int n = 1; n < INT_MAX && PathExists(candidate); ++n) {
    candidate = joined(folder, stem + "(" + std::to_string(n) + ")" + extension);
  }
  return candidate;
}

bool FileUtils::PathExists(const std::string& path, void*) {
  struct stat item {};
  return ::stat(path.c_str(), &item) == 0;
}

bool FileUtils::PathExists(const std::string& path, bool& isDirectory, void*) {
  struct stat item {};
  const bool exists = ::stat(path.c_str(), &item) == 0;
  isDirectory = exists && S_ISDIR(item.st_mode);
  return exists;
}

bool FileUtils::isDirectoryEmpty(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  int entries = 0;
  bool onlyStore = true;
  for (auto it = fs::directory_iterator(path, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    ++entries;
    onlyStore = onlyStore && it->path().filename() == ".DS_Store";
  }
  return !error && (entries == 0 || (entries == 1 && onlyStore));
}

bool FileUtils::isDriveCaseSensitive(const std::string& path, bool& caseSensitive) {
  const auto sensitive = os::isCaseSensitive(path);
  if (sensitive) caseSensitive = *sensitive;
  return sensitive.has_value();
}

bool FileUtils::GetVolumeNameOfPath(const std::string& path, std::string& volumeName, void*) {
  const auto mount = mountOf(path);
  if (!mount) return false;
  std::string name = os::volumeName(*mount);
  if (name.empty()) return false;
  volumeName = std::move(name);
  return true;
}

bool FileUtils::IsVolumeRoot(const std::string& path, void*) {
  const auto mount = mountOf(path);
  return mount && mount->mountPoint == path;
}

bool FileUtils::isPathANetworkDrive(const std::string& path) {
  const auto mount = path.empty() ? std::nullopt : mountOf(path);
  return mount && os::isNetworkMount(*mount);
}

bool FileUtils::GetPermissionsOfFileAtPath(const std::string& path, std::string& permissions) {
  struct stat item {};
  if (path.empty() || ::lstat(path.c_str(), &item) != 0) return false;
  permissions = std::to_string(item.st_mode & ALLPERMS);
  return true;
}

bool FileUtils::GetFileSize(const std::string& path, std::uint64_t& size) {
  size = 0;
  struct stat item {};
  if (::lstat(path.c_str(), &item) != 0) return false;
  size = static_cast<std::uint64_t>(item.st_size);
  return true;
}

int FileUtils::CheckFileType(const std::string& path, bool checkParents) {
  if (isLink(path)) return kPathIsLink;
  if (!checkParents) return kOrdinary;
  std::string current = path;
  for (;;) {
    std::string parent = current;
    if (!GetParentDirectory(parent) || parent == current || parent == "/var") return kOrdinary;
    if (isLink(parent)) return kParentIsLink;
    current = std::move(parent);
  }
}

bool FileUtils::IsOSSpecialPath(const std::string& path, void* logger) {
  // "/usr/local/" names the same folder as "/usr/local", so the text is compared in its standard form.
  const std::string standard = path.empty() ? path : files::standardizedPath(path);
  const char* reason = nullptr;
  if (IsVolumeRoot(standard)) {
    reason = "Volume Root";
  } else if (std::ranges::any_of(kSystemPaths, [&](const char* system) {
               return standard == system || standard == os::underRoot(system);
             })) {
    reason = "System path";
  } else {
    std::string home;
    {
      const SwitchToLoginUser user;
      home = os::homeFolder();
    }
    if (standard == home) reason = "User home folder";
  }
  if (reason) files::logTo(logger).warn("Path %s is a special path: %s", path.c_str(), reason);
  return reason != nullptr;
}

bool FileUtils::IsNorvuSpecialPath(const std::string& path, void* logger) {
  return IsOSSpecialPath(path, logger);
}

bool FileUtils::GetFilePathsAtPath(const std::string& folder, std::vector<std::string>& paths, bool recursive, void*) {
  walk(folder, recursive, [&](const std::string& relative, bool isFolder) {
    if (recursive || !isFolder) paths.push_back(joined(folder, relative));
  });
  return true;
}

bool FileUtils::GetDirectoryPathsAtPath(const std::string& folder, std::vector<std::string>& paths, void*) {
  walk(folder, false, [&](const std::string& relative, bool isFolder) {
    if (isFolder) paths.push_back(joined(folder, relative));
  });
  return true;
}

bool FileUtils::GetFilePathsWithExtensionAtPath(const std::string& folder, const std::string& extension,
                                                std::vector<std::string>& paths, bool recursive, void*) {
  const std::string pattern = extension.starts_with('.') ? extension : "." + extension;
  walk(folder, recursive, [&](const std::string& relative, bool isFolder) {
    if ((recursive || !isFolder) && relative.size() > pattern.size() && relative.ends_with(pattern)) {
      paths.push_back(joined(folder, relative));
    }
  });
  return true;
}

bool FileUtils::LoadContentOfFileAtPath(const std::string& path, std::string& content, void*) {
  return LoadContentOfFileAtPath(path, content, os::kWholeFileLimit);
}

bool FileUtils::LoadContentOfFileAtPath(const std::string& path, std::string& content, std::size_t limit) {
  if (!PathExists(path)) return false;
  auto bytes = os::readFile(path, limit);
  if (!bytes) return false;
  content = isValidUtf8(*bytes) ? std::move(*bytes) : detectedText(*bytes);
  return true;
}

bool FileUtils::LoadContentOfFileAtPath(const std::string& path, std::vector<unsigned char>& bytes, void*) {
  return loadBytes(path, UINT64_MAX, bytes);
}

bool FileUtils::LoadContentOfFileAtPath(const std::string& path, std::uint64_t maxBytes,
                                        std::vector<unsigned char>& bytes, void*) {
  return loadBytes(path, maxBytes, bytes);
}

bool FileUtils::GetBundleExecutablePath(const std::string& bundlePath, std::string& executablePath) {
  const auto executable = os::bundleExecutable(bundlePath);
  if (executable) executablePath = *executable;
  return executable.has_value();
}

bool FileUtils::getApplicationVersion(const std::string& appPath, std::string& version) {
  std::string plist = appPath;
  if (!AppendPath(plist, "/Contents/Info.plist") || !PathExists(plist)) return false;
  const auto values = os::readPropertyList(plist);
  if (!values || !values->contains("CFBundleShortVersionString")) return false;
  version = values->at("CFBundleShortVersionString");
  return true;
}

}  // namespace TamselUtils
